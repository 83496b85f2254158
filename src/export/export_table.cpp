#include "export/export_table.h"

QList<QStringList> ExportTable::rows() const
{
    QList<QStringList> out;
    out.reserve(rowCount);
    for (qsizetype r = 0; r < rowCount; ++r) {
        out.append(row(r));
    }
    return out;
}
