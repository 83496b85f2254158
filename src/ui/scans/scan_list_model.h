#pragma once

#include "core/base/scan_entry.h"
#include "workflow/scan_action.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <array>

#include <functional>

class AppState;
struct TileContext;

// The scans of one batch as rows for the Scans page. The model keeps only each
// row's scan id and what its tile's height depends on; the scans themselves are
// read from AppState when a row is painted, so a batch of any size costs little
// memory and AppState's list is never shared (which would make it copy itself on
// the next append).
class ScanListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ScanIdRole = Qt::UserRole + 1 };

    explicit ScanListModel(AppState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Brings the rows in line with the batch `batchName` (empty: no batch) with row
    // insertions and removals only, so the view keeps its scroll position. When
    // `contentKey` (what all tiles depend on) differs from the last, every row and
    // the tile height are worked out again.
    void sync(const QString &batchName, const TileContext &context, const QString &contentKey);

    // The scan shown in `row`, read from AppState; null when the row is out of
    // date (the batch changed since the last sync).
    const ScanEntry *scanAt(int row) const;
    QString scanId(int row) const;
    ScanActionType actionType(int row) const;
    bool showsChip(int row) const;
    // Every tile has room for the most lines the tile configuration can show and,
    // when any kind of chip is switched on, a chip: one height for all rows keeps
    // laying out a long list cheap as scans stream in.
    int tileLines() const { return m_tileLines; }
    bool tileChip() const { return m_tileChip; }
    QString batchName() const { return m_batch; }

signals:
    // Some tiles changed height; the view lays its rows out again.
    void heightsChanged();

private:
    struct Row {
        QString id;
        ScanActionType type = ScanActionType::unknown;
        bool chip = false;
    };

    Row makeRow(const ScanEntry &scan) const;
    void updateShape(const TileContext &context);

    AppState &m_state;
    QString m_batch;
    QString m_contentKey;
    QList<Row> m_rows;
    std::array<bool, 9> m_chipEnabled{}; // by ScanActionType
    int m_tileLines = 0;
    bool m_tileChip = false;
};
