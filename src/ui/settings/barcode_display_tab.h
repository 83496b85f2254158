#pragma once

#include "records/tile_config.h"

#include <QList>
#include <QWidget>

class AppState;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SmallDropdown;

// Moves the item at `from` into the gap `gap` (0 = before the first item,
// size = after the last). Moving down lowers the target by one before inserting,
// since the item leaves its old place first. Returns false when nothing moves.
template <typename T> bool moveToGap(QList<T> &items, int from, int gap)
{
    if (from < 0 || from >= items.size() || gap < 0 || gap > items.size()) {
        return false;
    }
    const int to = gap > from ? gap - 1 : gap;
    if (to == from) {
        return false;
    }
    items.move(from, to);
    return true;
}

// The Barcode Display tab: the lines of a scan tile. The tab edits a copy of the
// station's tile configuration and stores the copy after every change.
class BarcodeDisplayTab : public QWidget {
    Q_OBJECT

public:
    BarcodeDisplayTab(AppState &state, QWidget *parent = nullptr);

    const TileConfig &workingCopy() const { return m_config; }
    QWidget *fieldList() const { return m_list; }
    // The card of the field at `index`.
    QWidget *fieldCard(int index) const { return m_cards.value(index); }
    QPushButton *addCustomButton() const { return m_addCustom; }
    QWidget *addForm() const { return m_form; }

    // Moves a field into a gap between the cards, as a drop does.
    void moveField(int from, int gap);
    // The gap a drop at `y` (in the list's coordinates) falls into.
    int gapAt(int y) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void store();
    void rebuildList();
    QWidget *buildCard(int index);
    QWidget *buildWorkflowLine(int index, QWidget *card);
    void buildAddForm(QVBoxLayout *layout);
    void openAddForm();
    void closeAddForm();
    void addField();
    void refreshAddButton();
    QStringList workflowIds() const;
    QStringList workflowLabels() const;

    AppState &m_state;
    TileConfig m_config;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<QWidget *> m_cards;
    QPushButton *m_addCustom = nullptr;
    QWidget *m_form = nullptr;
    QLineEdit *m_formLabel = nullptr;
    SmallDropdown *m_formWorkflow = nullptr;
    QPushButton *m_formAdd = nullptr;
    QPoint m_pressAt;
    int m_pressedIndex = -1;
};
