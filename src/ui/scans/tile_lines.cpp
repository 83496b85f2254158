#include "ui/scans/tile_lines.h"

namespace {

QString workflowOutput(const ScanEntry &scan, const TileContext &context, const QString &workflowId)
{
    return context.output ? context.output(scan.id, workflowId) : QString();
}

QString displayedRaw(const ScanEntry &scan, const TileContext &context)
{
    return context.settings ? context.settings->applySeparatorDisplay(scan.rawValue)
                            : scan.rawValue;
}

// The text of a field without its label prefix.
QString fieldText(const TileField &field, const ScanEntry &scan, const TileContext &context)
{
    if (const WorkflowTileField *workflow = field.asWorkflow()) {
        return workflowOutput(scan, context, workflow->workflowId);
    }
    switch (field.asBuiltIn()->type) {
    case TileBuiltInField::rawValue:
        return displayedRaw(scan, context);
    case TileBuiltInField::symbology:
        return scan.symbology;
    case TileBuiltInField::deviceName:
        return context.deviceLabel ? context.deviceLabel(scan.deviceId, scan.deviceName)
                                   : scan.deviceName;
    case TileBuiltInField::timestamp:
        return context.times ? context.times->format(scan.scannedAt.millisecondsSinceEpoch())
                             : scan.scannedAt.toIso();
    case TileBuiltInField::scanCount:
        return scan.scanCount > 1 ? QStringLiteral("\u00D7%1").arg(scan.scanCount) : QString();
    }
    return QString();
}

} // namespace

QList<TileLine> resolveTileLines(const ScanEntry &scan, const TileContext &context)
{
    QList<TileLine> lines;
    if (!context.config) {
        return lines;
    }
    bool first = true;
    for (const TileField &field : context.config->fields) {
        if (!field.visible) {
            continue;
        }
        const bool primary = first;
        first = false;
        const QString text = fieldText(field, scan, context);
        if (text.isEmpty()) {
            continue;
        }
        TileLine line;
        line.fieldId = field.id;
        line.primary = primary;
        line.copyable = field.copyable;
        line.text = text;
        line.copyText = text;
        if (const WorkflowTileField *workflow = field.asWorkflow()) {
            const QString label = workflow->label();
            if (!primary && !label.isEmpty()) {
                line.text = label + QStringLiteral(": ") + text;
            }
        } else if (field.asBuiltIn()->type == TileBuiltInField::rawValue) {
            line.monospace = true;
            line.copyText = context.settings
                                ? context.settings->applySeparatorForCopy(scan.rawValue)
                                : scan.rawValue;
        }
        lines.append(line);
    }
    return lines;
}

QString singleLineDisplay(const QString &text, qsizetype maxLength)
{
    qsizetype length = std::min(text.size(), maxLength);
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    QString out = text.left(length);
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20) {
            c = QChar(char16_t(0x2400 + u)); // control pictures: ␀ … ␟
        } else if (u == 0x7F) {
            c = QChar(char16_t(0x2421));
        } else if (u == 0x2028 || u == 0x2029 || u == 0x85) {
            c = QChar(char16_t(0x21B5));
        }
    }
    return out;
}
