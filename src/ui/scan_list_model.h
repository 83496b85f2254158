#pragma once

#include "core/base/scan_entry.h"
#include "workflow/scan_action.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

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
    // insertions and removals only, so the view keeps its scroll position. Tile
    // heights are worked out again for rows whose content may have changed, and for
    // every row when `contentKey` (what all tiles depend on) differs from the last.
    void sync(const QString &batchName, const TileContext &context, const QString &contentKey);

    // The scan shown in `row`, read from AppState; null when the row is out of
    // date (the batch changed since the last sync).
    const ScanEntry *scanAt(int row) const;
    QString scanId(int row) const;
    int lineCount(int row) const;
    ScanActionType actionType(int row) const;
    bool showsChip(int row) const;
    QString batchName() const { return m_batch; }

signals:
    // Some tiles changed height; the view lays its rows out again.
    void heightsChanged();

private:
    struct Row {
        QString id;
        qint32 lines = 0;
        ScanActionType type = ScanActionType::unknown;
        bool chip = false;
        bool repeated = false; // scanCount above 1
    };

    Row makeRow(const ScanEntry &scan, const TileContext &context) const;

    AppState &m_state;
    QString m_batch;
    QString m_contentKey;
    QList<Row> m_rows;
};
