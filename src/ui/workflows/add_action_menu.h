#pragma once

#include "records/rule_action.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>

class QScrollArea;
class QVBoxLayout;

// The menu of action types opened by an add button of the flow: "RECENTLY USED"
// first when any type was chosen before, then the catalogue by category.
// Choosing an entry records the type as recently used and emits the new action.
// The entries scroll inside the menu, so the menu fits any screen; the arrow
// keys, Home and End move between them and Return chooses one.
class AddActionMenu : public QMenu {
    Q_OBJECT

public:
    static constexpr int headerHeight = 28;
    static constexpr int menuWidth = 320;
    // Room kept free between the menu and the screen's edges.
    static constexpr int screenMargin = 8;

    explicit AddActionMenu(QWidget *parent = nullptr);

    // Opens the menu beside `anchor`, as tall as the list or the room there allows.
    void popupBeside(const QWidget *anchor);
    // Chooses the entry of `typeId`, as a click on it does.
    void choose(const QString &typeId);
    // The type ids of the entries in menu order (recent ones first).
    QStringList entryTypeIds() const { return m_entryTypes; }
    // The header texts in menu order.
    QStringList headers() const { return m_headers; }
    // The entry widgets in menu order, parallel to entryTypeIds().
    QList<QWidget *> entries() const { return m_entries; }
    QScrollArea *scrollArea() const { return m_scroll; }

signals:
    void actionChosen(const RuleAction &action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void addHeader(const QString &text);
    void addEntry(const QString &typeId, const struct ActionMeta &meta);
    void focusEntry(qsizetype index);

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_list = nullptr;
    QStringList m_entryTypes;
    QStringList m_headers;
    QList<QWidget *> m_entries;
};

// The round "+" of a flow connector; opens the add-action menu under itself.
class AddActionButton : public QToolButton {
    Q_OBJECT

public:
    static constexpr int buttonSize = 22;

    explicit AddActionButton(QWidget *parent = nullptr);

    // The menu opened by the last press, while it is open.
    AddActionMenu *openMenu() const { return m_menu; }

signals:
    void actionChosen(const RuleAction &action);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void open();

    QPointer<AddActionMenu> m_menu;
};
