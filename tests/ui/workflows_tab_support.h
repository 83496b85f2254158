#pragma once

#include "ui/workflows/action_card.h"
#include "ui/workflows/add_action_menu.h"
#include "ui/workflows/if_flow_node.h"
#include "ui/workflows/workflow_editor.h"
#include "ui/workflows/workflow_file_dialogs.h"
#include "ui/workflows/workflow_view.h"
#include "ui/workflows/workflows_tab.h"
#include "ui_test_support.h"

#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QList>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace uitest {

// File choosers that wait for the test to answer them.
class FakeFileDialogs : public WorkflowFileDialogs {
public:
    struct Request {
        bool save = false;
        QString title;
        QString proposedName;
        QString extension;
        Done done;
    };
    QList<Request> requests;

    void chooseSavePath(QWidget *, const QString &title, const QString &proposedName,
                        const QString &extension, Done done) override
    {
        requests.append({true, title, proposedName, extension, std::move(done)});
    }
    void chooseOpenPath(QWidget *, const QString &title, const QString &extension,
                        Done done) override
    {
        requests.append({false, title, QString(), extension, std::move(done)});
    }
    // Answers the oldest open request; an empty path cancels it.
    void answer(const QString &path)
    {
        Request request = requests.takeFirst();
        request.done(path);
    }
};

inline ActionCard *cardAt(WorkflowView *view, int i)
{
    return qobject_cast<ActionCard *>(view->nodes().value(i));
}

inline IfFlowNode *ifNodeAt(WorkflowView *view, int i)
{
    return qobject_cast<IfFlowNode *>(view->nodes().value(i));
}

// Lets removed nodes go, as the event loop does between two user actions.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Chooses `typeId` in the menu of the flow's `connector`-th add button, as a user does.
inline void addActionThrough(WorkflowView *view, int connector, const QString &typeId)
{
    AddActionButton *button = view->connectors().at(connector)->addButton();
    QTest::mouseClick(button, Qt::LeftButton);
    AddActionMenu *menu = button->openMenu();
    ASSERT_TRUE(menu);
    const qsizetype at = menu->entryTypeIds().indexOf(typeId);
    if (at >= 0) {
        QWidget *entry = menu->entries().at(at);
        menu->scrollArea()->ensureWidgetVisible(entry);
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        settle();
        return;
    }
    FAIL() << "no menu entry " << typeId.toStdString();
}

// The Workflows tab of a fresh station in an English window of 1100 x 750.
class WorkflowsTabFixture : public testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::setLanguageFor(&window, QStringLiteral("en"));
        window.resize(1100, 750);
    }

    WorkflowsTab &open()
    {
        tab = std::make_unique<WorkflowsTab>(state, clock, dialogs, &window);
        tab->resize(window.size());
        window.show();
        return *tab;
    }

    WorkflowView *flow() const { return tab->editor()->flow(); }

    FixedClock clock{local(2026, 3, 5, 14, 7)};
    AppState state{clock};
    FakeFileDialogs dialogs;
    QWidget window;
    std::unique_ptr<WorkflowsTab> tab;
};

} // namespace uitest
