#include "export/export_engine.h"

#include "export/csv_writer.h"
#include "export/export_error.h"
#include "export/export_file.h"
#include "export/us_date_format.h"
#include "export/xlsx_writer.h"
#include "records/action_error.h"
#include "records/scan_evaluation.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <memory>
#include <optional>

namespace {

bool hasNonSpace(const QString &text)
{
    for (QChar c : text) {
        if (!c.isSpace()) {
            return true;
        }
    }
    return false;
}

QString header(const ExportColumn &column)
{
    if (const auto *c = std::get_if<BuiltInExportColumn>(&column.kind)) {
        return hasNonSpace(c->headerOverride) ? c->headerOverride : builtInColumnHeader(c->type);
    }
    if (const auto *c = std::get_if<CustomExportColumn>(&column.kind)) {
        return hasNonSpace(c->name) ? c->name : QStringLiteral("Custom");
    }
    const auto &c = std::get<WorkflowOutputExportColumn>(column.kind);
    if (hasNonSpace(c.headerOverride)) {
        return c.headerOverride;
    }
    return c.workflowName.isEmpty() ? QStringLiteral("Workflow Output") : c.workflowName;
}

bool needsDates(const QList<ExportColumn> &columns)
{
    for (const ExportColumn &column : columns) {
        if (const auto *c = std::get_if<BuiltInExportColumn>(&column.kind)) {
            if (c->type == BuiltInColumnType::scannedAt ||
                c->type == BuiltInColumnType::scannedDate ||
                c->type == BuiltInColumnType::scannedTime) {
                return true;
            }
        }
    }
    return false;
}

// Everything one table build needs besides the configuration; not shared.
class RowBuilder {
public:
    RowBuilder(const ExportConfig &config, const WorkflowOutputs &outputs) : m_outputs(outputs)
    {
        if (needsDates(config.columns)) {
            m_dates.emplace();
        }
    }

    QString builtIn(BuiltInColumnType type, const ScanEntry &scan)
    {
        switch (type) {
        case BuiltInColumnType::rawValue:
            return scan.rawValue;
        case BuiltInColumnType::symbology:
            return scan.symbology;
        case BuiltInColumnType::deviceName:
            return scan.deviceName;
        case BuiltInColumnType::scanCount:
            return count(scan.scanCount);
        case BuiltInColumnType::scannedAt:
            return m_dates->dateTime(scan.scannedAt);
        case BuiltInColumnType::scannedDate:
            return m_dates->date(scan.scannedAt);
        case BuiltInColumnType::scannedTime:
            return m_dates->time(scan.scannedAt);
        }
        return QString();
    }

    QString field(ScanField field, const ScanEntry &scan)
    {
        switch (field) {
        case ScanField::rawValue:
            return scan.rawValue;
        case ScanField::symbology:
            return scan.symbology;
        case ScanField::deviceName:
            return scan.deviceName;
        case ScanField::scanCount:
            return count(scan.scanCount);
        }
        return QString();
    }

    QString output(const ScanEntry &scan, const QString &workflowId) const
    {
        const auto perScan = m_outputs.constFind(scan.id);
        if (perScan == m_outputs.cend()) {
            return QString();
        }
        return perScan->value(workflowId);
    }

    QString custom(const CustomExportColumn &column, const ScanEntry &scan)
    {
        for (const ColumnRule &rule : column.rules) {
            if (rule.conditions && !matchExportGroup(*rule.conditions, scan)) {
                continue;
            }
            QString value;
            for (const ColumnAction &action : rule.actions) {
                value = run(action, value, scan);
            }
            return value;
        }
        return QString();
    }

private:
    QString run(const ColumnAction &action, const QString &value, const ScanEntry &scan)
    {
        if (const auto *a = std::get_if<SetLiteralColumnAction>(&action.kind)) {
            return a->literal;
        }
        if (const auto *a = std::get_if<UseFieldColumnAction>(&action.kind)) {
            return field(a->field, scan);
        }
        if (const auto *a = std::get_if<TransformColumnAction>(&action.kind)) {
            try {
                return applyManipulate(ManipulateAction{.operation = a->operation,
                                                        .param1 = a->param1,
                                                        .param2 = a->param2},
                                       value);
            } catch (const ActionError &error) {
                throw ExportError(error.message());
            }
        }
        return output(scan, std::get<UseWorkflowOutputAction>(action.kind).workflowId);
    }

    // Most counts are small: their texts are made once and shared by every cell.
    QString count(int n)
    {
        if (n < 0 || n >= static_cast<int>(m_counts.size())) {
            return QString::number(n);
        }
        QString &text = m_counts[n];
        if (text.isNull()) {
            text = QString::number(n);
        }
        return text;
    }

    const WorkflowOutputs &m_outputs;
    std::optional<UsDateTimeFormatter> m_dates;
    std::array<QString, 256> m_counts;
};

} // namespace

ExportEngine::ExportEngine(StationPaths paths, const Clock &clock)
    : m_paths(std::move(paths)), m_clock(clock)
{
}

ExportTable ExportEngine::buildRows(const ExportConfig &config, const QList<ScanEntry> &scans,
                                    const WorkflowOutputs &workflowOutputs)
{
    ExportTable table;
    table.columnCount = config.columns.size();
    table.rowCount = scans.size() + 1;
    table.cells.reserve(table.columnCount * table.rowCount);
    for (const ExportColumn &column : config.columns) {
        table.cells.append(header(column));
    }
    RowBuilder builder(config, workflowOutputs);
    for (const ScanEntry &scan : scans) {
        for (const ExportColumn &column : config.columns) {
            if (const auto *c = std::get_if<BuiltInExportColumn>(&column.kind)) {
                table.cells.append(builder.builtIn(c->type, scan));
            } else if (const auto *c = std::get_if<CustomExportColumn>(&column.kind)) {
                table.cells.append(builder.custom(*c, scan));
            } else {
                table.cells.append(builder.output(
                    scan, std::get<WorkflowOutputExportColumn>(column.kind).workflowId));
            }
        }
    }
    return table;
}

QFuture<QString> ExportEngine::exportBatch(const ExportConfig &config,
                                           const QList<ScanEntry> &scans,
                                           const WorkflowOutputs &workflowOutputs) const
{
    const QString extension =
        config.format == ExportFormat::excel ? QStringLiteral("xlsx") : QStringLiteral("csv");
    return exportBatchTo(
        config, scans, workflowOutputs,
        QDir(m_paths.exportsDir).filePath(exportFileName(config.name, m_clock.now(), extension)));
}

QFuture<QString> ExportEngine::exportBatchTo(const ExportConfig &config,
                                             const QList<ScanEntry> &scans,
                                             const WorkflowOutputs &workflowOutputs,
                                             const QString &path) const
{
    if (config.format == ExportFormat::googleSheets) {
        return QtFuture::makeExceptionalFuture<QString>(
            ExportError(QStringLiteral("Google Sheets exports are handled separately.")));
    }
    ExportTable table;
    try {
        table = buildRows(config, scans, workflowOutputs);
    } catch (const ExportError &error) {
        return QtFuture::makeExceptionalFuture<QString>(error);
    }
    const bool excel = config.format == ExportFormat::excel;
    const QString folder = QFileInfo(path).absolutePath();
    return QtConcurrent::run([table = std::move(table), folder, path, excel] {
        ensureExportFolder(folder);
        if (excel) {
            writeXlsxFile(table, path);
        } else {
            writeCsvFile(table, path);
        }
        return path;
    });
}
