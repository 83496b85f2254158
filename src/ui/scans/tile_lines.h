#pragma once

#include "core/app_settings.h"
#include "core/base/scan_entry.h"
#include "records/tile_config.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Formats scan times for tiles with the hours-minutes-seconds skeleton of one
// locale ("2:03:07 PM" in English, "14:03:07" in German), in local time.
class TileTimeFormatter {
public:
    explicit TileTimeFormatter(const QString &localeName);
    ~TileTimeFormatter();
    TileTimeFormatter(const TileTimeFormatter &) = delete;
    TileTimeFormatter &operator=(const TileTimeFormatter &) = delete;

    QString format(const ScanTime &time) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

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
    const TileTimeFormatter *times = nullptr;
};

// The lines of the tile in configuration order; empty lines are left out. The
// first visible field of the configuration is the primary line even when it is
// left out for being empty; a later workflow line carries its label as prefix.
QList<TileLine> resolveTileLines(const ScanEntry &scan, const TileContext &context);

// The raw value as one line of text for drawing: at most `maxLength` code units
// (never cutting a surrogate pair), with line breaks, tabs and other control
// characters shown as their visible Unicode pictures. Only for display.
QString singleLineDisplay(const QString &text, qsizetype maxLength);
