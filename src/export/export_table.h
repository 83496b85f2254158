#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The table an export writes: row 0 holds the headers, then one row per scan.
// Every cell is a text. Cells are kept row by row in one flat list so that a large
// table costs one allocation per cell and none per row.
struct ExportTable {
    qsizetype columnCount = 0;
    qsizetype rowCount = 0;
    QList<QString> cells; // rowCount * columnCount, row-major

    const QString &cell(qsizetype row, qsizetype column) const
    {
        return cells.at(row * columnCount + column);
    }
    QStringList row(qsizetype row) const { return cells.mid(row * columnCount, columnCount); }
    QList<QStringList> rows() const;

    bool operator==(const ExportTable &) const = default;
};
