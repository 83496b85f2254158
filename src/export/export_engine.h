#pragma once

#include "core/base/clock.h"
#include "core/base/scan_entry.h"
#include "core/base/station_paths.h"
#include "export/export_table.h"
#include "records/export_config.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

// scan id → workflow id → the workflow's output for that scan.
using WorkflowOutputs = QHash<QString, QHash<QString, QString>>;

// Turns the scans of a batch into a table by an export configuration and writes it
// as a CSV file or an Excel workbook into the exports folder. Holds no state beyond
// where to write and which clock names the files.
class ExportEngine {
public:
    explicit ExportEngine(StationPaths paths, const Clock &clock = Clock::system());

    // The header row, then one row per scan in list order. Dates and times are
    // written the United States English way whatever the interface language.
    // Throws ExportError when a transform fails (a character code out of range).
    static ExportTable buildRows(const ExportConfig &config, const QList<ScanEntry> &scans,
                                 const WorkflowOutputs &workflowOutputs);

    // Builds the table at once, so scans arriving later do not change this export,
    // then writes it on a worker thread; the event loop is never blocked by the
    // file. The future gives the full path of the written file, or fails with an
    // ExportError whose text says why (nothing is written then).
    // (`export` itself is a reserved word in C++.)
    QFuture<QString> exportBatch(const ExportConfig &config, const QList<ScanEntry> &scans,
                                 const WorkflowOutputs &workflowOutputs) const;

    // As exportBatch, but into the file `path` (its folder is created when
    // missing) instead of a new name in the exports folder.
    QFuture<QString> exportBatchTo(const ExportConfig &config, const QList<ScanEntry> &scans,
                                   const WorkflowOutputs &workflowOutputs,
                                   const QString &path) const;

    const StationPaths &paths() const { return m_paths; }

private:
    StationPaths m_paths;
    const Clock &m_clock;
};
