/*
 * Holds the rows of one batch and brings them in line with AppState's list. sync is the one place
 * that changes the rows: it compares them with the current scans and tells the view about each
 * difference. The row accessors answer from the stored rows, while scanAt goes back to AppState
 * for the scan itself. Between a change in AppState and the next sync the two can disagree, so
 * scanAt compares ids before it hands out a pointer.
 */
#include "ui/scans/scan_list_model.h"

#include "core/app_state.h"
#include "ui/scans/tile_lines.h"

namespace {

bool sameId(const QString &a, const QString &b)
{
    // Row ids share the scan's string, so the pointer check settles nearly all.
    return a.constData() == b.constData() ? a.size() == b.size() : a == b;
}

} // namespace

ScanListModel::ScanListModel(AppState &state, QObject *parent)
    : QAbstractListModel(parent), m_state(state)
{
}

int ScanListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row and has no children.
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
        const ScanEntry *scan = scanAt(index.row());
        return scan ? scan->rawValue.left(200) : QString();
    }
    default:
        return {};
    }
}

const ScanEntry *ScanListModel::scanAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_batch.isEmpty()) {
        return nullptr;
    }
    const QList<ScanEntry> *scans = m_state.getScans(m_batch);
    // The position alone proves nothing: once an earlier scan is removed from AppState, the same
    // index holds the next scan, and its id no longer matches the row's.
    if (!scans || row >= scans->size() || !sameId(scans->at(row).id, m_rows[row].id)) {
        return nullptr;
    }
    return &scans->at(row);
}

QString ScanListModel::scanId(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].id : QString();
}

ScanActionType ScanListModel::actionType(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].type : ScanActionType::unknown;
}

bool ScanListModel::showsChip(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].chip;
}

ScanListModel::Row ScanListModel::makeRow(const ScanEntry &scan) const
{
    Row row;
    row.id = scan.id;
    row.type = detectActionType(scan.rawValue);
    row.chip = m_chipEnabled[static_cast<size_t>(row.type)];
    return row;
}

void ScanListModel::updateShape(const TileContext &context)
{
    // Kinds that scanActionDefs() does not list stay switched off.
    m_chipEnabled.fill(false);
    m_tileChip = false;
    for (const ScanActionDef &def : scanActionDefs()) {
        // Without settings every listed kind counts as enabled.
        const bool on =
            !context.settings || context.settings->isScanActionEnabled(def.key.toString());
        m_chipEnabled[static_cast<size_t>(def.type)] = on;
        m_tileChip = m_tileChip || on;
    }
    m_tileLines = 0;
    if (context.config) {
        for (const TileField &field : context.config->fields) {
            m_tileLines += field.visible ? 1 : 0;
        }
    }
}

void ScanListModel::sync(const QString &batchName, const TileContext &context,
                         const QString &contentKey)
{
    // An empty list that outlives the call, so `scans` can be a reference in both cases and
    // AppState's list is not copied.
    static const QList<ScanEntry> kNone;
    const QList<ScanEntry> *found = batchName.isEmpty() ? nullptr : m_state.getScans(batchName);
    const QList<ScanEntry> &scans = found ? *found : kNone;
    const bool reshape = contentKey != m_contentKey;
    if (reshape) {
        m_contentKey = contentKey;
        // Must come before any makeRow below, which reads the chip flags set here.
        updateShape(context);
    }

    if (batchName != m_batch) {
        // Another batch: nothing of the old rows carries over.
        beginResetModel();
        // A batch that is not found is stored as no batch. The next sync with its name then
        // differs again and loads it once it exists.
        m_batch = found ? batchName : QString();
        m_rows.clear();
        m_rows.reserve(scans.size());
        for (const ScanEntry &scan : scans) {
            m_rows.append(makeRow(scan));
        }
        endResetModel();
        return;
    }

    // Walk both lists: an old row that is not the next scan was removed. What is
    // left of the scans at the end was appended. Runs of removed rows go out
    // from the back so that the indices in front stay valid.
    QList<std::pair<int, int>> removed; // first, last
    // Example: rows A B C D E against scans A D E F. B and C do not match D and become the run 1
    // to 2; D and E match. After the removal three rows are left, so F, at index 3, is appended.
    // This relies on the surviving scans keeping their order.
    qsizetype next = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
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
    if (reshape) {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            // The type was detected when the row was made; only the switch for it can have
            // changed.
            m_rows[i].chip = m_chipEnabled[static_cast<size_t>(m_rows[i].type)];
        }
    }
    if (scans.size() > m_rows.size()) {
        beginInsertRows({}, static_cast<int>(m_rows.size()), static_cast<int>(scans.size() - 1));
        for (qsizetype i = m_rows.size(); i < scans.size(); ++i) {
            m_rows.append(makeRow(scans[i]));
        }
        endInsertRows();
    }
    // Sent last, when rows and tile height are both final. The reset path above needs no signal,
    // as a model reset makes the view lay out anew.
    if (reshape) {
        emit heightsChanged();
    }
}
