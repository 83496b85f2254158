/*
 * Exports and imports workflow files through the workflows tab, from the menu entry to the stored
 * list, and tries the desktop's own file choosers at the end. In the tab tests the fixture's
 * `dialogs` takes the place of the chooser: the tab leaves a request there, and answer() settles
 * the oldest one with a path, or with an empty string for cancel. A request is gone once answered,
 * so requests[0] is the one still waiting. The effects are then read from `state`, the tab's
 * widgets and the written file.
 */
#include "ui/controls/message_bar.h"
#include "ui/workflows/import_selection_dialog.h"
#include "ui/workflows/workflow_list.h"
#include "ui_test_support.h"
#include "workflows_tab_support.h"

#include "l10n/app_localizations.h"
#include "support/test_env.h"
#include "workflow/workflow_file.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;
using namespace uitest;

namespace {

// A workflow holding every kind of action, two of them in nested If branches.
Workflow everyKind()
{
    QList<RuleAction> all{
        RuleAction(SendKeystrokesAction{}),
        RuleAction(SendToWindowAction{}),
        RuleAction(CopyToClipboardAction{}),
        RuleAction(BeepAction{.frequency = 440}),
        RuleAction(PlaySoundAction{u"/tmp/a.wav"_s}),
        RuleAction(ToastNotificationAction{}),
        RuleAction(ManipulateAction{ManipulateOp::replace, u"a"_s, u"b"_s}),
        RuleAction(StringEvalAction{}),
        RuleAction(RegexEvalAction{u"^4"_s}),
        RuleAction(DelayAction{}),
        RuleAction(AppendToFileAction{}),
        RuleAction(AppendToCsvAction{}),
        RuleAction(AppendToExcelAction{}),
        RuleAction(DatabaseInsertAction{}),
        RuleAction(HttpRequestAction{}),
        RuleAction(TcpSendAction{}),
        RuleAction(RunExecutableAction{}),
        RuleAction(SerialPortSendAction{}),
        RuleAction(CsvLookupAction{}),
        RuleAction(DatabaseLookupAction{}),
    };
    // This password is searched for in the exported bytes. It must be missing from toJson() as
    // well, or the comparison of original and import would fail.
    SendEmailAction email;
    email.smtpHost = u"mail.test"_s;
    email.password = u"never in a file"_s;
    IfAction inner;
    inner.condition.value = u"A1"_s;
    inner.thenActions = {RuleAction(email)};
    IfAction outer;
    // The mail action sits two levels down, in the then branch of an If in the else branch of
    // another, so both branches and the nesting have to survive.
    outer.elseActions = {RuleAction(inner), RuleAction(DelayAction{.durationMs = 9})};
    all.append(RuleAction(outer));
    return Workflow(u"Everything"_s, newUuid(), true, all);
}

// The JSON form without ids, which an import renews.
Json withoutIds(Json json)
{
    // Objects and arrays are both walked, so the ids of nested actions go too:
    // {"id":1,"a":[{"id":2}]} becomes {"a":[{}]}.
    if (json.is_object()) {
        json.erase("id");
    }
    if (json.is_structured()) {
        for (Json &item : json) {
            item = withoutIds(item);
        }
    }
    return json;
}

class WorkflowFilesTest : public WorkflowsTabFixture {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    void import(const QString &path)
    {
        tab->list()->importMenuEntry()->trigger();
        // Earlier requests must have been answered by now. A failing ASSERT leaves this helper but
        // not the calling test.
        ASSERT_EQ(dialogs.requests.size(), 1);
        EXPECT_FALSE(dialogs.requests[0].save);
        EXPECT_EQ(dialogs.requests[0].title, u"Import Workflows"_s);
        EXPECT_EQ(dialogs.requests[0].extension, u"tww"_s);
        dialogs.answer(path);
    }

    QTemporaryDir dir;
};

TEST_F(WorkflowFilesTest, ExportModeTicksEveryWorkflowAndCountsThem)
{
    // The slash and the colon become underscores in the file name proposed below.
    state.addWorkflow(Workflow(u"a/b:c"_s, u"a"_s));
    state.addWorkflow(Workflow(u"Two"_s, u"b"_s));
    open();
    WorkflowList *list = tab->list();
    list->exportMenuEntry()->trigger();
    EXPECT_TRUE(list->rows()[0]->checkBox()->isVisible());
    EXPECT_FALSE(list->rows()[0]->dragHandle()->isVisible());
    EXPECT_FALSE(list->rows()[0]->deleteButton()->isVisible());
    EXPECT_FALSE(list->newButton()->isVisible());
    EXPECT_EQ(list->exportButton()->text(), u"Export (2)"_s);

    QTest::mouseClick(list->rows()[1], Qt::LeftButton); // tapping the row unticks it
    EXPECT_FALSE(list->rows()[1]->checkBox()->isChecked());
    EXPECT_FALSE(list->rows()[1]->isHighlighted());
    EXPECT_EQ(list->exportButton()->text(), u"Export (1)"_s);
    // With the last tick gone the button loses its count and is disabled, so an empty export
    // cannot be started. The second click ticks the row again for the export that follows.
    QTest::mouseClick(list->rows()[0]->checkBox(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(list->exportButton()->text(), u"Export"_s);
    EXPECT_FALSE(list->exportButton()->isEnabled());
    QTest::mouseClick(list->rows()[0]->checkBox(), Qt::LeftButton, {}, QPoint(8, 8));

    // Cancelling the file chooser keeps export mode.
    QTest::mouseClick(list->exportButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.requests.size(), 1);
    EXPECT_EQ(dialogs.requests[0].title, u"Export Workflows"_s);
    // A single ticked workflow lends its name to the file; for two, further down, the general
    // workflows.tww is proposed.
    EXPECT_EQ(dialogs.requests[0].proposedName, u"a_b_c.tww"_s);
    dialogs.answer(QString());
    EXPECT_TRUE(tab->tabState().exportMode());

    // The cancelled request is used up, so the button has to ask again. The file then holds the
    // first workflow alone, as the second is still unticked.
    QTest::mouseClick(list->exportButton(), Qt::LeftButton);
    const QString path = dir.filePath(u"out.tww"_s);
    dialogs.answer(path);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), workflowfile::encode({state.workflows()[0]}));
    EXPECT_FALSE(tab->tabState().exportMode());
    EXPECT_TRUE(list->newButton()->isVisible());
    EXPECT_EQ(tab->messageBar()->text(), u"Exported 1 workflow to out.tww"_s);
    EXPECT_EQ(tab->messageBar()->hideTimer().interval(), 3000);

    // Entering export mode ticks both rows again, whatever was ticked the last time, hence the
    // count of 2.
    list->exportMenuEntry()->trigger();
    QTest::mouseClick(list->exportButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.requests[0].proposedName, u"workflows.tww"_s);
    dialogs.answer(dir.filePath(u"both.tww"_s));
    EXPECT_EQ(tab->messageBar()->text(), u"Exported 2 workflows to both.tww"_s);

    list->exportMenuEntry()->trigger();
    QTest::mouseClick(list->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(tab->tabState().exportMode());
    EXPECT_TRUE(tab->tabState().exportSelection().isEmpty());
}

TEST_F(WorkflowFilesTest, EveryActionKindSurvivesExportAndImport)
{
    const Workflow original = everyKind();
    state.addWorkflow(original);
    open();
    tab->list()->exportMenuEntry()->trigger();
    QTest::mouseClick(tab->list()->exportButton(), Qt::LeftButton);
    const QString path = dir.filePath(u"all.tww"_s);
    dialogs.answer(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("never in a file"));

    import(path);
    ASSERT_EQ(state.workflows().size(), 2);
    // The import is appended, so it is the second in the list. It gets an id of its own beside the
    // original and is opened in the editor.
    const Workflow imported = state.workflows()[1];
    EXPECT_NE(imported.id, original.id);
    EXPECT_EQ(tab->editor()->workflowId(), imported.id);
    EXPECT_EQ(withoutIds(imported.toJson()), withoutIds(original.toJson()));
}

TEST_F(WorkflowFilesTest, OlderSingleWorkflowFilesImportUnderNewIdsEachTime)
{
    state.addWorkflow(Workflow(u"Existing"_s, u"x"_s));
    open();
    const QString path =
        write(u"old.tww"_s, R"({"workflow":{"id":"x","name":"Legacy","enabled":false}})");
    import(path);
    import(path);
    const QList<Workflow> all = state.workflows();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].name, u"Existing"_s);
    EXPECT_EQ(all[1].name, u"Legacy"_s);
    EXPECT_EQ(all[2].name, u"Legacy"_s);
    // Neither the id in the file nor that of the first import is reused, so importing a file twice
    // leaves no two workflows with one id. The latest import is selected.
    EXPECT_NE(all[1].id, u"x"_s);
    EXPECT_NE(all[1].id, all[2].id);
    EXPECT_EQ(tab->tabState().selectedId(), all[2].id);
}

TEST_F(WorkflowFilesTest, SeveralWorkflowsAskWhichToImport)
{
    open();
    const QString path =
        write(u"set.tww"_s,
              workflowfile::encode({Workflow(u"One"_s), Workflow(u"Two"_s), Workflow(u"Three"_s)}));
    // The spy has to be in place before the import, which emits the signal when it opens the
    // dialog.
    QSignalSpy opened(tab.get(), &WorkflowsTab::importSelectionOpened);
    import(path);
    ASSERT_EQ(opened.size(), 1);
    auto *dialog = opened[0][0].value<ImportSelectionDialog *>();
    ASSERT_EQ(dialog->checkBoxes().size(), 3);
    EXPECT_EQ(dialog->importButton()->text(), u"Import (3)"_s);
    for (QCheckBox *box : dialog->checkBoxes()) {
        EXPECT_TRUE(box->isChecked());
        box->setChecked(false);
    }
    EXPECT_EQ(dialog->importButton()->text(), u"Import"_s);
    EXPECT_FALSE(dialog->importButton()->isEnabled());
    // Ticking the first and the third checks that the choice goes by position and keeps the order
    // of the file, and that the last one added is selected.
    dialog->checkBoxes()[0]->setChecked(true);
    dialog->checkBoxes()[2]->setChecked(true);
    QTest::mouseClick(dialog->importButton(), Qt::LeftButton);
    const QList<Workflow> all = state.workflows();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].name, u"One"_s);
    EXPECT_EQ(all[1].name, u"Three"_s);
    EXPECT_EQ(tab->tabState().selectedId(), all[1].id);

    // Cancel imports nothing.
    import(path);
    ASSERT_EQ(opened.size(), 2);
    QTest::mouseClick(opened[1][0].value<ImportSelectionDialog *>()->cancelButton(),
                      Qt::LeftButton);
    EXPECT_EQ(state.workflows().size(), 2);
}

struct BadFile {
    const char *name;
    QByteArray bytes;
};

class BadImport : public WorkflowFilesTest, public testing::WithParamInterface<BadFile> {};

TEST_P(BadImport, ShowsTheFailureAndAddsNothing)
{
    state.addWorkflow(Workflow(u"Existing"_s));
    open();
    import(write(u"bad.tww"_s, GetParam().bytes));
    // The count stays at the one existing workflow even for a file whose first workflow is good: a
    // file with a bad entry is refused as a whole.
    EXPECT_EQ(state.workflows().size(), 1);
    EXPECT_EQ(tab->messageBar()->text(), u"Failed to import. The file may be invalid."_s);
    EXPECT_TRUE(tab->messageBar()->isError());
    EXPECT_EQ(tab->messageBar()->hideTimer().interval(), 3000);
}

// Built by repetition, not by wrapping in a loop: the test table is evaluated in
// every test process, and quadratic copying costs seconds under the sanitizers.
QByteArray nestedIfs(int depth)
{
    // The brackets balance at any depth, so the text is valid JSON and the depth alone is what
    // gets it refused. Depth 1 gives one If holding a delay; each further level wraps that in
    // another If.
    return R"({"tww_version":2,"workflows":[{"name":"deep","actions":[)" +
           QByteArray(R"({"type":"if","id":"i","then":[)").repeated(depth) +
           R"({"type":"delay","id":"d"})" + QByteArray("]}").repeated(depth) + "]}]}";
}

// The table goes from bytes that are no UTF-8 or no JSON to JSON of the wrong shape, a good
// workflow beside a bad one, 10,000 nested Ifs and a file of no bytes. The name ends up in the
// test name, hence the underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, BadImport,
    testing::Values(
        BadFile{"not_utf8", "{\"tww_version\":2,\"workflows\":[{\"name\":\"\xff\xfe\"}]}"},
        BadFile{"not_json", "tww_version = 2"}, BadFile{"array", "[]"},
        BadFile{"workflows_not_array", R"({"tww_version":2,"workflows":{"name":"x"}})"},
        BadFile{"unknown_action",
                R"({"tww_version":2,"workflows":[{"name":"a","actions":[{"type":"x"}]}]})"},
        BadFile{"wrong_value_type", R"({"tww_version":2,"workflows":[{"name":["a"]}]})"},
        BadFile{"one_bad_of_two",
                R"({"tww_version":2,"workflows":[{"name":"ok"},{"enabled":"yes"}]})"},
        BadFile{"nested_too_deep", nestedIfs(10'000)}, BadFile{"empty", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WorkflowFilesTest, OversizedFileIsRefusedAndAByteOrderMarkAccepted)
{
    open();
    QFile big(dir.filePath(u"big.tww"_s));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(100LL * 1024 * 1024));
    big.close();
    import(big.fileName());
    EXPECT_TRUE(state.workflows().isEmpty());
    EXPECT_EQ(tab->messageBar()->text(), u"Failed to import. The file may be invalid."_s);

    import(write(u"bom.tww"_s, "\xEF\xBB\xBF"
                               R"({"tww_version":2,"workflows":[{"name":"B"}]})"));
    // The three bytes in front are the UTF-8 byte order mark, and the JSON behind them is read as
    // if they were not there. The refused file added nothing, so the count is 1.
    ASSERT_EQ(state.workflows().size(), 1);
    EXPECT_EQ(state.workflows()[0].name, u"B"_s);
}

TEST_F(WorkflowFilesTest, ResultsAreDroppedWhenTheTabClosedMeanwhile)
{
    state.addWorkflow(Workflow(u"Kept"_s));
    open();
    const QString path = write(u"one.tww"_s, workflowfile::encode({Workflow(u"Late"_s)}));
    // Both choosers are still open when the tab goes away, and are answered in the order they were
    // asked for: first the import, then the export. Neither answer may reach the destroyed tab.
    tab->list()->importMenuEntry()->trigger();
    tab->list()->exportMenuEntry()->trigger();
    QTest::mouseClick(tab->list()->exportButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.requests.size(), 2);
    tab.reset();
    dialogs.answer(path);
    const QString exported = dir.filePath(u"late-export.tww"_s);
    dialogs.answer(exported);
    EXPECT_EQ(state.workflows().size(), 1);
    // The chosen file is still written; only the tab's follow-up is dropped.
    EXPECT_TRUE(QFile::exists(exported));
}

// The desktop's own choosers: the import opened with "Documents" filled in as a
// file name where that folder did not exist, and every chooser started over there.
TEST(SystemFileDialogs, OpenInTheLastFolderOfTheirKindWithNoNameFilledIn)
{
    QTemporaryDir chosenFolder;
    const QString file = chosenFolder.filePath(u"dock.tww"_s);
    QFile touch(file);
    ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
    touch.close();
    QWidget window;
    window.show();
    WorkflowFileDialogs &dialogs = WorkflowFileDialogs::system();
    const auto openDialog = [&window] {
        // A closed chooser waits for its deferred deletion. Running that first keeps findChild()
        // from returning the previous dialog in place of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.findChild<QFileDialog *>();
    };

    QString answer;
    // The call returns while the chooser is still open; the path comes through the callback, here
    // during the key press below.
    dialogs.chooseOpenPath(&window, u"Import"_s, u"tww"_s, [&](const QString &p) { answer = p; });
    QFileDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(QFileInfo(dialog->directory().absolutePath()).isDir());
    // fileNameEdit is the object name of the name field in Qt's own file dialog.
    auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QString());
    dialog->selectFile(file);
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(answer, file);

    dialogs.chooseSavePath(&window, u"Export"_s, u"Flows.tww"_s, u"tww"_s, [](const QString &) {});
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    // The folder is remembered by file extension: the tww file opened before leads the save
    // chooser there, while csv below starts elsewhere.
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(chosenFolder.path()).absolutePath());
    EXPECT_EQ(dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->text(), u"Flows.tww"_s);
    dialog->reject();

    dialogs.chooseOpenPath(&window, u"Other"_s, u"csv"_s, [](const QString &) {});
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_NE(dialog->directory().absolutePath(), QDir(chosenFolder.path()).absolutePath());
    dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
