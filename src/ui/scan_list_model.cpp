/*
 * Mirrors one batch's scans as light rows and reports changes to the view as the smallest row
 * operations it can. sync() does the writing: it resets for another batch, and otherwise removes
 * vanished rows, updates those that stayed and appends new ones, in that order. The accessors read
 * the rows, and scanAt() goes back to AppState for the full scan. Between a change in AppState and
 * the next sync() rows may be stale, so callers must expect null from scanAt().
 */
#include "ui/scan_list_model.h"

#include "core/app_state.h"
#include "ui/tile_lines.h"

namespace {

// Equal start pointers still need the size check, since two strings can share a buffer and differ
// in length.
bool sameId(const QString &a, const QString &b)
{
    // Row ids share the scan's string, so the pointer check settles nearly all.
    return a.constData() == b.constData() ? a.size() == b.size() : a == b;
}

// Tells sync() whether a row's height can depend on workflow output; one visible workflow field is
// enough, and a null config has none.
bool hasWorkflowLines(const TileConfig *config)
{
    if (!config) {
        return false;
    }
    for (const TileField &field : config->fields) {
        if (field.visible && field.asWorkflow()) {
            return true;
        }
    }
    return false;
}

} // namespace

ScanListModel::ScanListModel(AppState &state, QObject *parent)
    : QAbstractListModel(parent), m_state(state)
{
}

int ScanListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: items have no children, so a valid parent gets no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ScanListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    switch (role) {
    case ScanIdRole:
        return m_rows[index.row()].id;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // The text is empty once the row is out of date, while the id above still answers from the
        // row itself.
        const ScanEntry *scan = scanAt(index.row());
        return scan ? scan->rawValue.left(200) : QString();
    }
    default:
        return {};
    }
}

// The result points into AppState's own list, so use it at once and don't keep it across a change
// of that list.
const ScanEntry *ScanListModel::scanAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_batch.isEmpty()) {
        return nullptr;
    }
    const QList<ScanEntry> *scans = m_state.getScans(m_batch);
    // Compares by position: after the first of a, b, c is removed, row 0 still holds a where the
    // list now has b, so the result is null until the next sync(). Scans appended at the end leave
    // earlier rows valid.
    if (!scans || row >= scans->size() || !sameId(scans->at(row).id, m_rows[row].id)) {
        return nullptr;
    }
    return &scans->at(row);
}

QString ScanListModel::scanId(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].id : QString();
}

int ScanListModel::lineCount(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].lines : 0;
}

ScanActionType ScanListModel::actionType(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].type : ScanActionType::unknown;
}

bool ScanListModel::showsChip(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].chip;
}

ScanListModel::Row ScanListModel::makeRow(const ScanEntry &scan, const TileContext &context) const
{
    Row row;
    row.id = scan.id;
    row.lines = tileLineCount(scan, context);
    row.type = detectActionType(scan.rawValue);
    // The chip needs both a recognised action type and that action enabled in the settings;
    // without settings there is no chip.
    row.chip = row.type != ScanActionType::unknown && context.settings &&
               context.settings->isScanActionEnabled(defForType(row.type).key.toString());
    row.repeated = scan.scanCount > 1;
    return row;
}

void ScanListModel::sync(const QString &batchName, const TileContext &context,
                         const QString &contentKey)
{
    static const QList<ScanEntry> kNone;
    const QList<ScanEntry> *found = batchName.isEmpty() ? nullptr : m_state.getScans(batchName);
    const QList<ScanEntry> &scans = found ? *found : kNone;

    if (batchName != m_batch) {
        // Another batch: nothing of the old rows carries over.
        beginResetModel();
        // A batch that was not found is remembered as no batch, so a later sync() with the same
        // name takes this path again and fills the rows once it exists.
        m_batch = found ? batchName : QString();
        m_contentKey = contentKey;
        m_rows.clear();
        m_rows.reserve(scans.size());
        for (const ScanEntry &scan : scans) {
            m_rows.append(makeRow(scan, context));
        }
        endResetModel();
        return;
    }

    // Walk both lists: an old row that is not the next scan was removed. What is
    // left of the scans at the end was appended. Runs of removed rows go out
    // from the back so that the indices in front stay valid.
    QList<std::pair<int, int>> removed; // first, last
    qsizetype next = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // With rows a, b, c, d and scans a, d, e, the run 1 to 2 is marked as removed, d matches,
        // and e is left over for the insertion below.
        if (next < scans.size() && sameId(m_rows[i].id, scans[next].id)) {
            ++next;
        } else if (!removed.isEmpty() && removed.last().second == i - 1) {
            removed.last().second = static_cast<int>(i);
        } else {
            removed.append({static_cast<int>(i), static_cast<int>(i)});
        }
    }
    for (auto run = removed.crbegin(); run != removed.crend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        m_rows.remove(run->first, run->second - run->first + 1);
        endRemoveRows();
    }

    // Rows that stayed: their height changes with the repeat count, a workflow
    // output, or anything every tile depends on.
    const bool allRows = contentKey != m_contentKey;
    m_contentKey = contentKey;
    const bool outputs = hasWorkflowLines(context.config);
    bool heights = allRows;
    // After the removals the rows pair up with the first scans one to one, so scans[i] exists for
    // each row.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const ScanEntry &scan = scans[i];
        Row &row = m_rows[i];
        // Only crossing the threshold counts: a scan count going from 1 to 2 rebuilds the row, 2
        // to 3 does not. Rows keep no trace of workflow outputs, so with such lines shown each row
        // is rebuilt.
        if (allRows || outputs || row.repeated != (scan.scanCount > 1)) {
            const Row fresh = makeRow(scan, context);
            if (fresh.lines != row.lines || fresh.chip != row.chip) {
                heights = true;
            }
            row = fresh;
        }
    }

    if (scans.size() > m_rows.size()) {
        // Both indices are inclusive and taken before appending: 3 rows and 5 scans give 3 and 4.
        beginInsertRows({}, static_cast<int>(m_rows.size()), static_cast<int>(scans.size() - 1));
        m_rows.reserve(scans.size());
        for (qsizetype i = m_rows.size(); i < scans.size(); ++i) {
            m_rows.append(makeRow(scans[i], context));
        }
        endInsertRows();
    }
    // Comes last, when the rows are complete, so that a slot reading lineCount() gets the final
    // values.
    if (heights) {
        emit heightsChanged();
    }
}
