#include "ui/scans/scans_page_state.h"

#include <algorithm>

void ScansPageState::selectBatch(int index)
{
    m_selectedBatch = index;
    leaveSelection();
}

void ScansPageState::selectLast(int count)
{
    selectBatch(count - 1);
}

void ScansPageState::enterSelection(const QString &scanId)
{
    m_selectionMode = true;
    m_selected = {scanId};
}

void ScansPageState::toggle(const QString &scanId)
{
    if (!m_selected.remove(scanId)) {
        m_selected.insert(scanId);
    } else if (m_selected.isEmpty()) {
        leaveSelection();
    }
}

void ScansPageState::leaveSelection()
{
    m_selectionMode = false;
    m_selected.clear();
}

void ScansPageState::clampTo(int count)
{
    if (m_selectedBatch < 0 || m_selectedBatch >= count) {
        m_selectedBatch = count - 1;
        leaveSelection();
    }
}

void ScansPageState::batchClosed(int closedIndex)
{
    if (closedIndex < m_selectedBatch) {
        --m_selectedBatch;
    } else if (closedIndex == m_selectedBatch) {
        m_selectedBatch = std::max(closedIndex - 1, 0);
        leaveSelection();
    }
}
