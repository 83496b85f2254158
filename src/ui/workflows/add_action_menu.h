#pragma once

#include "records/rule_action.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <functional>

// The menu of action types opened by an add button of the flow: "RECENTLY USED"
// first when any type was chosen before, then the catalogue by category.
// Choosing an entry records the type as recently used and emits the new action.
class AddActionMenu : public QMenu {
    Q_OBJECT

public:
    static constexpr int headerHeight = 28;
    static constexpr int menuWidth = 320;

    explicit AddActionMenu(QWidget *parent = nullptr);

    // Chooses the entry of `typeId`, as a click on it does.
    void choose(const QString &typeId);
    // The type ids of the entries in menu order (recent ones first).
    QStringList entryTypeIds() const { return m_entryTypes; }
    // The header texts in menu order.
    QStringList headers() const { return m_headers; }

signals:
    void actionChosen(const RuleAction &action);

private:
    void addHeader(const QString &text);
    void addEntry(const QString &typeId, const struct ActionMeta &meta);

    QStringList m_entryTypes;
    QStringList m_headers;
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
