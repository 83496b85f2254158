#pragma once

#include <QSet>
#include <QString>

// What the Scans page remembers while it is shown: the selected batch, whether
// tiles show check boxes, and which scans are ticked. Kept without widgets so
// its rules are tested on their own.
class ScansPageState {
public:
    // Index into the batch list; -1 when there is no batch to show.
    int selectedBatch() const { return m_selectedBatch; }
    bool selectionMode() const { return m_selectionMode; }
    const QSet<QString> &selectedScans() const { return m_selected; }
    bool isSelected(const QString &scanId) const { return m_selected.contains(scanId); }

    // A tab was chosen: show that batch and leave selection mode.
    void selectBatch(int index);
    // After a new batch was created as the last of `count`.
    void selectLast(int count);
    // A long press on a tile: selection mode with only that scan ticked.
    void enterSelection(const QString &scanId);
    // Ticks or unticks; unticking the last scan leaves selection mode.
    void toggle(const QString &scanId);
    void leaveSelection();

    // The batch list now holds `count` batches. When the selected index fell out
    // of it, the last batch is selected and selection mode ends.
    void clampTo(int count);
    // The batch at `closedIndex` was closed: a batch before the selected one moves
    // the selection down with it; closing the selected one selects the one before.
    void batchClosed(int closedIndex);
    // Forgets ticked scans that no longer exist.
    template <typename Exists> void pruneSelection(Exists exists)
    {
        for (auto it = m_selected.begin(); it != m_selected.end();) {
            it = exists(*it) ? std::next(it) : m_selected.erase(it);
        }
    }

private:
    int m_selectedBatch = 0;
    bool m_selectionMode = false;
    QSet<QString> m_selected;
};
