#pragma once

#include "core/app_settings.h"
#include "core/base/scan_entry.h"
#include "l10n/date_format.h"
#include "records/tile_config.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// One line of a scan tile with its texts resolved.
struct TileLine {
    QString fieldId;
    QString text;     // what the tile shows, label prefix included
    QString copyText; // what the copy button puts on the clipboard
    bool primary = false;
    bool monospace = false;
    bool copyable = false;
};

// Everything a tile's lines are resolved from besides the scan.
struct TileContext {
    const AppSettings *settings = nullptr;
    const TileConfig *config = nullptr;
    // The output of a workflow for a scan; empty when there is none.
    std::function<QString(const QString &scanId, const QString &workflowId)> output;
    std::function<QString(const QString &deviceId, const QString &deviceName)> deviceLabel;
    // Scan times in the language of the screen; ISO 8601 without one.
    const SkeletonDateFormat *times = nullptr;
};

// The lines of the tile in configuration order; empty lines are left out. The
// first visible field of the configuration is the primary line even when it is
// left out for being empty; a later workflow line carries its label as prefix.
QList<TileLine> resolveTileLines(const ScanEntry &scan, const TileContext &context);

// The raw value as one line of text for drawing: at most `maxLength` code units
// (never cutting a surrogate pair), with line breaks, tabs and other control
// characters shown as their visible Unicode pictures. Only for display.
QString singleLineDisplay(const QString &text, qsizetype maxLength);
