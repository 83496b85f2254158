#include "core/app_state.h"
#include "editor_test_support.h"
#include "ui/controls/choice_menu.h"
#include "ui/controls/condition_group_widget.h"
#include "ui/controls/labeled_field.h"
#include "ui/controls/small_dropdown.h"
#include "ui/controls/text_line.h"
#include "ui/controls/toggle_chip.h"
#include "ui/settings/export_column_card.h"
#include "ui/settings/export_config_editor.h"
#include "ui/settings/export_config_list.h"
#include "ui/settings/export_draft.h"
#include "ui/settings/export_rule_card.h"
#include "ui/settings/export_tab.h"
#include "ui/settings/google_account_panel.h"
#include "ui/settings/settings_dialog.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;
using edittest::Edit;

namespace {

QStringList names(const QList<ExportConfig> &configs)
{
    QStringList result;
    for (const ExportConfig &config : configs) {
        result.append(config.name);
    }
    return result;
}

QList<BuiltInColumnType> builtInTypes(const ExportConfig &config)
{
    QList<BuiltInColumnType> types;
    for (const ExportColumn &column : config.columns) {
        if (const auto *builtIn = std::get_if<BuiltInExportColumn>(&column.kind)) {
            types.append(builtIn->type);
        }
    }
    return types;
}

ExportConfig named(const QString &name, ExportFormat format = ExportFormat::csv)
{
    return ExportConfig(name, {ExportColumn::builtIn(BuiltInColumnType::rawValue)}, format);
}

// ---- the working copy and the selection, without widgets ---------------------------

TEST(ExportDraftTest, SavedNameFallsBackWhenBlank)
{
    struct Case {
        QString typed;
        QString stored;
    };
    for (const Case &c : {Case{u""_s, u"Unnamed"_s}, Case{u"  \t "_s, u"Unnamed"_s},
                          Case{u"  Pallets  "_s, u"Pallets"_s}}) {
        ExportDraft draft(named(u"Old"_s));
        EXPECT_EQ(draft.saved(c.typed, u"Unnamed"_s).name, c.stored) << c.typed.toStdString();
    }
}

TEST(ExportDraftTest, EditsLeaveTheStoredRecordAlone)
{
    const ExportConfig stored(u"Stored"_s,
                              {ExportColumn::custom(u"C"_s, {ColumnRule(std::nullopt)})});
    ExportDraft draft(stored);
    const QString columnId = stored.columns[0].id;
    const QString ruleId = std::get<CustomExportColumn>(stored.columns[0].kind).rules[0].id;
    draft.setMatchConditions(columnId, ruleId, true);
    draft.rule(columnId, ruleId)->conditions->items.append(ConditionItem{ScanCondition{}});
    draft.addAction(columnId, ruleId, ExportDraft::ActionKind::transform);
    draft.addBuiltInColumn(BuiltInColumnType::scannedTime);
    EXPECT_EQ(stored, ExportConfig(stored));
    EXPECT_FALSE(std::get<CustomExportColumn>(stored.columns[0].kind).rules[0].conditions);
    EXPECT_EQ(draft.config().id, stored.id);
    EXPECT_EQ(draft.config().columns.size(), 2);
}

TEST(ExportDraftTest, MatchModeSwitchDiscardsConditions)
{
    ExportDraft draft(
        ExportConfig(u"C"_s, {ExportColumn::custom(u"C"_s, {ColumnRule(std::nullopt)})}));
    const QString columnId = draft.config().columns[0].id;
    const QString ruleId = std::get<CustomExportColumn>(draft.config().columns[0].kind).rules[0].id;
    draft.setMatchConditions(columnId, ruleId, true);
    ColumnRule *rule = draft.rule(columnId, ruleId);
    rule->conditions->logic = GroupLogic::or_;
    rule->conditions->items.append(ConditionItem{ScanCondition{}});
    // Entering match mode again keeps what is there.
    draft.setMatchConditions(columnId, ruleId, true);
    EXPECT_EQ(draft.rule(columnId, ruleId)->conditions->items.size(), 1);
    draft.setMatchConditions(columnId, ruleId, false);
    EXPECT_FALSE(draft.rule(columnId, ruleId)->conditions.has_value());
    draft.setMatchConditions(columnId, ruleId, true);
    EXPECT_EQ(*draft.rule(columnId, ruleId)->conditions, ConditionGroup{});
}

TEST(ExportDraftTest, MovesStopAtTheEnds)
{
    ExportDraft draft(newExportConfig(u"N"_s));
    const QString first = draft.config().columns[0].id;
    const QString last = draft.config().columns[3].id;
    EXPECT_FALSE(draft.moveColumn(first, -1));
    EXPECT_FALSE(draft.moveColumn(last, 1));
    EXPECT_TRUE(draft.moveColumn(first, 1));
    EXPECT_EQ(draft.config().columns[1].id, first);
    EXPECT_FALSE(draft.moveColumn(u"gone"_s, 1));
}

TEST(ExportSelectionTest, RebuildsOnCountChangeOrLostSelection)
{
    const ExportConfig a = named(u"A"_s);
    const ExportConfig b = named(u"B"_s);
    ExportSelection selection;
    EXPECT_TRUE(selection.update({a, b}));
    selection.select(b.id);
    ExportConfig renamed = a;
    renamed.name = u"A2"_s;
    EXPECT_FALSE(selection.update({renamed, b}));
    EXPECT_FALSE(selection.update({b, renamed}));
    EXPECT_TRUE(selection.update({a, b, named(u"C"_s)}));
    EXPECT_EQ(selection.selectedId(), b.id);
    // Same count, but the selected one was replaced.
    EXPECT_TRUE(selection.update({a, named(u"D"_s), named(u"C"_s)}));
    EXPECT_TRUE(selection.selectedId().isEmpty());
}

// ---- the tab in the settings dialog -----------------------------------------------------

class ExportTabTest : public ::testing::Test {
protected:
    ExportTabTest()
    {
        AppLocalizations::setLanguageFor(&window, u"en"_s);
        window.resize(1300, 1000);
        window.show();
    }

    ExportTab &open()
    {
        dialog = showSettingsDialog(&window, state, clock);
        dialog->selectTab(SettingsDialog::exportTab);
        QApplication::processEvents();
        return *qobject_cast<ExportTab *>(dialog->currentTab());
    }

    ExportTab &tab() { return *qobject_cast<ExportTab *>(dialog->currentTab()); }
    ExportConfigEditor &editor() { return *tab().editor(); }

    // Clicks a part of the list row `row`: the delete button, or the name.
    void clickRow(int row, bool deleteButton)
    {
        ExportConfigListView *list = tab().configList();
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        const QPoint at = deleteButton ? ExportConfigDelegate::deleteRect(cell).center()
                                       : QPoint(cell.center().x(), cell.center().y());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        settle();
    }

    void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    QWidget *control(const QString &name, int index = 0)
    {
        return edittest::shownControl(tab().editor(), name, index);
    }

    void chooseFromMenu(QPushButton *button, const QString &key)
    {
        auto *menu = qobject_cast<ChoiceMenu *>(button->menu());
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->keys().contains(key)) << key.toStdString();
        menu->choose(key);
        settle();
    }

    FixedClock clock{uitest::local(2026, 3, 5, 14, 7)};
    AppState state{clock};
    QWidget window;
    QPointer<SettingsDialog> dialog;
};

TEST_F(ExportTabTest, NewConfigTwiceGivesTwoSelectedDefaults)
{
    ExportTab &tab = open();
    EXPECT_TRUE(tab.emptyListNote()->isVisible());
    EXPECT_EQ(tab.emptyListNote()->text(), u"No configs yet.\nClick below to add one."_s);
    EXPECT_TRUE(tab.noSelectionNote()->isVisible());

    QStringList selected;
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(tab.newConfigButton(), Qt::LeftButton);
        settle();
        ASSERT_NE(tab.editor(), nullptr);
        selected.append(tab.selectedId());
        EXPECT_EQ(tab.editor()->configId(), tab.selectedId());
        EXPECT_EQ(tab.editor()->nameField()->text(), u"New Export");
    }
    const QList<ExportConfig> configs = state.exportConfigs();
    ASSERT_EQ(configs.size(), 2);
    EXPECT_EQ(selected, (QStringList{configs[0].id, configs[1].id}));
    for (const ExportConfig &config : configs) {
        EXPECT_EQ(config.name, u"New Export");
        EXPECT_EQ(config.format, ExportFormat::csv);
        EXPECT_EQ(builtInTypes(config), (QList<BuiltInColumnType>{BuiltInColumnType::rawValue,
                                                                  BuiltInColumnType::symbology,
                                                                  BuiltInColumnType::deviceName,
                                                                  BuiltInColumnType::scanCount}));
    }
    EXPECT_FALSE(tab.emptyListNote()->isVisible());
    EXPECT_EQ(tab.editor()->columnCards().size(), 4);
}

TEST_F(ExportTabTest, DeleteNeedsNoConfirmationAndClearsOnlyItsSelection)
{
    for (const char *name : {"A", "B", "C"}) {
        state.addExportConfig(named(QString::fromLatin1(name)));
    }
    ExportTab &tab = open();
    clickRow(1, false);
    EXPECT_EQ(tab.selectedId(), state.exportConfigs()[1].id);

    clickRow(0, true);
    EXPECT_EQ(names(state.exportConfigs()), (QStringList{u"B"_s, u"C"_s}));
    ASSERT_NE(tab.editor(), nullptr);
    EXPECT_EQ(tab.editor()->configId(), state.exportConfigs()[0].id);

    clickRow(0, true);
    EXPECT_EQ(names(state.exportConfigs()), (QStringList{u"C"_s}));
    EXPECT_EQ(tab.editor(), nullptr);
    EXPECT_TRUE(tab.selectedId().isEmpty());
    EXPECT_TRUE(tab.noSelectionNote()->isVisible());
}

TEST_F(ExportTabTest, DropReordersByGapWithTheIndexRule)
{
    struct Case {
        int from;
        int dropRow;
        bool lowerHalf;
        QStringList order;
    };
    const QList<Case> cases{
        {0, 2, true, {u"B"_s, u"C"_s, u"A"_s, u"D"_s}},  // down: into the gap after C
        {0, 1, false, {u"A"_s, u"B"_s, u"C"_s, u"D"_s}}, // the gap right after itself
        {3, 0, false, {u"D"_s, u"A"_s, u"B"_s, u"C"_s}}, // up to the top
        {1, 3, true, {u"A"_s, u"C"_s, u"D"_s, u"B"_s}},  // after the last
    };
    for (const Case &c : cases) {
        for (const ExportConfig &config : state.exportConfigs()) {
            state.removeExportConfig(config.id);
        }
        for (const char *name : {"A", "B", "C", "D"}) {
            state.addExportConfig(named(QString::fromLatin1(name)));
        }
        ExportTab &tab = open();
        ExportConfigListView *list = tab.configList();
        const QRect cell = list->visualRect(list->model()->index(c.dropRow, 0));
        const QPoint at(cell.center().x(), c.lowerHalf ? cell.bottom() - 3 : cell.top() + 3);
        QMimeData mime;
        mime.setData(u"application/x-videzer-export-config"_s, QByteArray::number(c.from));
        // The drop goes where the last accepted drag move went, as in a real drag.
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(list->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(list->viewport(), &move);
        QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(list->viewport(), &drop);
        settle();
        EXPECT_EQ(names(state.exportConfigs()), c.order) << c.from << " -> " << c.dropRow;
        EXPECT_EQ(list->model()->index(0, 0).data().toString(), c.order[0]);
        dialog->close();
        settle();
    }
}

TEST_F(ExportTabTest, SaveStoresTheWorkingCopyOnceWithinTheSavedLook)
{
    state.addExportConfig(named(u"Before"_s));
    ExportTab &tab = open();
    clickRow(0, false);
    edittest::retype(editor().nameField(), u"   "_s);
    ASSERT_TRUE(edittest::choose(editor().formatChoice(), u"excel"_s));
    edittest::retype(control(u"columnHeader"_s), u"Code"_s);
    // Nothing is stored before Save.
    EXPECT_EQ(state.exportConfigs()[0].name, u"Before");
    EXPECT_EQ(state.exportConfigs()[0].format, ExportFormat::csv);

    QTest::mouseClick(editor().saveButton(), Qt::LeftButton);
    const ExportConfig saved = state.exportConfigs()[0];
    EXPECT_EQ(saved.name, u"Unnamed Export");
    EXPECT_EQ(saved.format, ExportFormat::excel);
    EXPECT_EQ(std::get<BuiltInExportColumn>(saved.columns[0].kind).headerOverride, u"Code");
    EXPECT_EQ(editor().saveButton()->text(), u"Config Saved.");
    EXPECT_TRUE(editor().savedTimer().isActive());
    EXPECT_EQ(editor().savedTimer().interval(), ExportConfigEditor::savedLookMs);

    edittest::retype(editor().nameField(), u"Second"_s);
    QTest::mouseClick(editor().saveButton(), Qt::LeftButton);
    EXPECT_EQ(state.exportConfigs()[0].name, u"Unnamed Export");

    editor().endSavedLook();
    EXPECT_EQ(editor().saveButton()->text(), u"Save Config");
    QTest::mouseClick(editor().saveButton(), Qt::LeftButton);
    EXPECT_EQ(state.exportConfigs()[0].name, u"Second");
    settle();
    EXPECT_EQ(tab.configList()->model()->index(0, 0).data().toString(), u"Second");
}

TEST_F(ExportTabTest, UnsavedEditsAreDroppedWhenLeaving)
{
    state.addExportConfig(named(u"A"_s));
    state.addExportConfig(named(u"B"_s));
    open();
    clickRow(0, false);
    edittest::retype(editor().nameField(), u"Changed"_s);
    chooseFromMenu(editor().addColumnButton(), u"scanCount"_s);
    clickRow(1, false);
    clickRow(0, false);
    EXPECT_EQ(editor().nameField()->text(), u"A");
    EXPECT_EQ(editor().workingCopy().columns.size(), 1);

    edittest::retype(editor().nameField(), u"Changed"_s);
    dialog->selectTab(SettingsDialog::general);
    dialog->selectTab(SettingsDialog::exportTab);
    settle();
    EXPECT_TRUE(ExportTabTest::tab().selectedId().isEmpty());
    EXPECT_EQ(names(state.exportConfigs()), (QStringList{u"A"_s, u"B"_s}));
}

TEST_F(ExportTabTest, AddColumnMenuAppendsEachKind)
{
    Workflow first;
    first.name = u"Lookup"_s;
    state.addExportConfig(ExportConfig(u"Empty"_s, {}));
    open();
    clickRow(0, false);
    EXPECT_TRUE(control(u"noColumns"_s) != nullptr);
    auto *menu = qobject_cast<ChoiceMenu *>(editor().addColumnButton()->menu());
    EXPECT_EQ(menu->keys(), (QStringList{u"rawValue"_s, u"symbology"_s, u"deviceName"_s,
                                         u"scanCount"_s, u"scannedAt"_s, u"scannedDate"_s,
                                         u"scannedTime"_s, u"workflow_output"_s, u"custom"_s}));

    chooseFromMenu(editor().addColumnButton(), u"scannedDate"_s);
    chooseFromMenu(editor().addColumnButton(), u"workflow_output"_s);
    state.addWorkflow(first);
    settle();
    chooseFromMenu(editor().addColumnButton(), u"workflow_output"_s);
    chooseFromMenu(editor().addColumnButton(), u"custom"_s);

    const QList<ExportColumn> &columns = editor().workingCopy().columns;
    ASSERT_EQ(columns.size(), 4);
    EXPECT_EQ(std::get<BuiltInExportColumn>(columns[0].kind).type, BuiltInColumnType::scannedDate);
    EXPECT_EQ(std::get<WorkflowOutputExportColumn>(columns[1].kind), WorkflowOutputExportColumn{});
    EXPECT_EQ(std::get<WorkflowOutputExportColumn>(columns[2].kind),
              (WorkflowOutputExportColumn{first.id, u"Lookup"_s, {}}));
    EXPECT_EQ(std::get<CustomExportColumn>(columns[3].kind),
              (CustomExportColumn{u"Custom column"_s, {}}));
    EXPECT_EQ(control(u"noColumns"_s), nullptr);
    // The column without a workflow shows the hint in its header and its drop-down.
    auto *header = qobject_cast<QLineEdit *>(control(u"columnHeader"_s, 1));
    EXPECT_EQ(header->placeholderText(), u"Column name");
    auto *choice = qobject_cast<SmallDropdown *>(control(u"workflowChoice"_s, 0));
    EXPECT_EQ(choice->currentIndex(), -1);
    EXPECT_EQ(qobject_cast<QLineEdit *>(control(u"columnHeader"_s, 2))->placeholderText(),
              u"Lookup");
}

TEST_F(ExportTabTest, ColumnCardsMoveAndRemove)
{
    state.addExportConfig(newExportConfig(u"N"_s));
    open();
    clickRow(0, false);
    QList<ExportColumnCard *> cards = editor().columnCards();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_FALSE(cards[0]->upButton()->isEnabled());
    EXPECT_TRUE(cards[0]->downButton()->isEnabled());
    EXPECT_FALSE(cards[3]->downButton()->isEnabled());

    QTest::mouseClick(cards[0]->downButton(), Qt::LeftButton);
    EXPECT_EQ(
        builtInTypes(editor().workingCopy()),
        (QList<BuiltInColumnType>{BuiltInColumnType::symbology, BuiltInColumnType::rawValue,
                                  BuiltInColumnType::deviceName, BuiltInColumnType::scanCount}));
    EXPECT_EQ(editor().columnCards()[1], cards[0]);
    EXPECT_FALSE(cards[0]->isHidden());
    QTest::mouseClick(cards[2]->removeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(builtInTypes(editor().workingCopy()),
              (QList<BuiltInColumnType>{BuiltInColumnType::symbology, BuiltInColumnType::rawValue,
                                        BuiltInColumnType::scanCount}));
    EXPECT_EQ(editor().columnCards().size(), 3);
    EXPECT_FALSE(editor().columnCards()[2]->downButton()->isEnabled());
    EXPECT_EQ(state.exportConfigs()[0].columns.size(), 4);
}

TEST_F(ExportTabTest, RulesSwitchBetweenAlwaysAndMatchConditions)
{
    state.addExportConfig(ExportConfig(u"R"_s, {ExportColumn::custom(u"Kind"_s)}));
    open();
    clickRow(0, false);
    ExportColumnCard *card = editor().columnCards()[0];
    EXPECT_EQ(card->expandButton()->toolTip(), u"Expand rules");
    QTest::mouseClick(card->expandButton(), Qt::LeftButton);
    EXPECT_EQ(card->expandButton()->toolTip(), u"Collapse");
    EXPECT_NE(control(u"noRules"_s), nullptr);
    QTest::mouseClick(card->addRuleButton(), Qt::LeftButton);
    ASSERT_EQ(card->ruleCards().size(), 1);
    ExportRuleCard *rule = card->ruleCards()[0];
    EXPECT_EQ(rule->title()->text(), u"ALWAYS");
    EXPECT_TRUE(rule->alwaysChip()->isSelected());
    EXPECT_EQ(rule->conditions(), nullptr);

    QTest::mouseClick(rule->matchChip(), Qt::LeftButton);
    EXPECT_EQ(rule->title()->text(), u"IF / THEN");
    ASSERT_NE(rule->conditions(), nullptr);
    EXPECT_TRUE(rule->conditions()->logicChip(GroupLogic::and_)->isSelected());
    QTest::mouseClick(rule->conditions()->addConditionButton(), Qt::LeftButton);
    edittest::retype(control(u"conditionValue"_s), u"ABC"_s);

    QTest::mouseClick(rule->alwaysChip(), Qt::LeftButton);
    settle();
    EXPECT_EQ(rule->conditions(), nullptr);
    QTest::mouseClick(rule->matchChip(), Qt::LeftButton);
    const auto &custom = std::get<CustomExportColumn>(editor().workingCopy().columns[0].kind);
    ASSERT_TRUE(custom.rules[0].conditions.has_value());
    EXPECT_EQ(*custom.rules[0].conditions, ConditionGroup{});
    EXPECT_EQ(edittest::shownControls(rule, u"conditionRow"_s).size(), 0);
}

TEST_F(ExportTabTest, EditsAfterSaveStayInTheWorkingCopy)
{
    ConditionGroup group{GroupLogic::and_, {ConditionItem{ScanCondition{}}}};
    ColumnRule rule(group, {ColumnAction(SetLiteralColumnAction{u"x"_s})});
    state.addExportConfig(ExportConfig(u"R"_s, {ExportColumn::custom(u"Kind"_s, {rule})}));
    open();
    clickRow(0, false);
    QTest::mouseClick(editor().columnCards()[0]->expandButton(), Qt::LeftButton);
    QTest::mouseClick(editor().saveButton(), Qt::LeftButton);
    const ExportConfig stored = state.exportConfigs()[0];

    edittest::retype(control(u"conditionValue"_s), u"typed after save"_s);
    edittest::retype(control(u"literalValue"_s), u"new literal"_s);
    EXPECT_EQ(state.exportConfigs()[0], stored);
    const auto &custom = std::get<CustomExportColumn>(editor().workingCopy().columns[0].kind);
    EXPECT_EQ(std::get<ScanCondition>(custom.rules[0].conditions->items[0].node).value,
              u"typed after save");
    EXPECT_EQ(std::get<SetLiteralColumnAction>(custom.rules[0].actions[0].kind).literal,
              u"new literal");
}

TEST_F(ExportTabTest, ActionCardsEditEachKind)
{
    state.addExportConfig(
        ExportConfig(u"A"_s, {ExportColumn::custom(u"Kind"_s, {ColumnRule(std::nullopt)})}));
    open();
    clickRow(0, false);
    QTest::mouseClick(editor().columnCards()[0]->expandButton(), Qt::LeftButton);
    ExportRuleCard *rule = editor().columnCards()[0]->ruleCards()[0];
    EXPECT_NE(control(u"noActions"_s), nullptr);
    for (const QString &key :
         {u"set_literal"_s, u"use_field"_s, u"transform"_s, u"use_workflow_output"_s}) {
        chooseFromMenu(rule->addActionButton(), key);
    }
    ASSERT_EQ(rule->actionCards().size(), 4);
    EXPECT_EQ(control(u"noActions"_s), nullptr);
    EXPECT_NE(control(u"noWorkflows"_s), nullptr);
    EXPECT_EQ(qobject_cast<QLabel *>(control(u"noWorkflows"_s))->text(),
              u"No workflows defined. Create a workflow first.");

    edittest::apply(&editor(), Edit(Edit::retype, u"literalValue"_s, u"Lot 7"_s));
    edittest::apply(&editor(), Edit(Edit::choose, u"scanFieldChoice"_s, u"deviceName"_s));
    // Uppercase takes no parameter; substring takes two, digits only.
    EXPECT_EQ(control(u"transformParam1"_s), nullptr);
    edittest::apply(&editor(), Edit(Edit::choose, u"operationChoice"_s, u"substring"_s));
    ASSERT_NE(control(u"transformParam2"_s), nullptr);
    auto *start = qobject_cast<LabeledField *>(control(u"transformParam1"_s));
    QTest::keyClicks(start->input(), u"1a2"_s);
    edittest::apply(&editor(), Edit(Edit::choose, u"operationChoice"_s, u"prepend"_s));
    EXPECT_EQ(control(u"transformParam2"_s), nullptr);

    const QList<ColumnAction> &actions =
        std::get<CustomExportColumn>(editor().workingCopy().columns[0].kind).rules[0].actions;
    EXPECT_EQ(std::get<SetLiteralColumnAction>(actions[0].kind).literal, u"Lot 7");
    EXPECT_EQ(std::get<UseFieldColumnAction>(actions[1].kind).field, ScanField::deviceName);
    EXPECT_EQ(std::get<TransformColumnAction>(actions[2].kind),
              (TransformColumnAction{ManipulateOp::prepend, u"12"_s, {}}));
    EXPECT_EQ(std::get<UseWorkflowOutputAction>(actions[3].kind), UseWorkflowOutputAction{});

    QTest::mouseClick(rule->actionCards()[3]->upButton(), Qt::LeftButton);
    QTest::mouseClick(rule->actionCards()[0]->removeButton(), Qt::LeftButton);
    settle();
    const QList<ColumnAction> &after =
        std::get<CustomExportColumn>(editor().workingCopy().columns[0].kind).rules[0].actions;
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0].typeName(), u"use_field");
    EXPECT_EQ(after[1].typeName(), u"use_workflow_output");
    EXPECT_FALSE(rule->actionCards()[0]->upButton()->isEnabled());
}

TEST_F(ExportTabTest, GooglePlaceFollowsTheStoredFormatsOnly)
{
    state.addExportConfig(named(u"A"_s));
    ExportTab &tab = open();
    EXPECT_FALSE(tab.googleAccountPlace()->isVisible());
    clickRow(0, false);
    ASSERT_TRUE(edittest::choose(editor().formatChoice(), u"googleSheets"_s));
    settle();
    EXPECT_FALSE(tab.googleAccountPlace()->isVisible());
    QTest::mouseClick(editor().saveButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(tab.googleAccountPlace()->isVisible());
    ASSERT_TRUE(tab.googleAccountPanel());
    EXPECT_TRUE(tab.googleAccountPanel()->isVisible());
    clickRow(0, true);
    EXPECT_FALSE(tab.googleAccountPlace()->isVisible());
}

TEST_F(ExportTabTest, TenThousandConfigsAndColumnsStayLight)
{
    QList<ExportColumn> columns;
    for (int i = 0; i < 10000; ++i) {
        columns.append(ExportColumn::builtIn(BuiltInColumnType::rawValue, QString::number(i)));
    }
    state.addExportConfig(ExportConfig(u"Wide"_s, columns));
    for (int i = 0; i < 9999; ++i) {
        state.addExportConfig(named(u"Config %1"_s.arg(i)));
    }
    ExportTab &tab = open();
    EXPECT_EQ(tab.configList()->model()->rowCount(), 10000);
    clickRow(0, false);
    EXPECT_EQ(editor().columnCards().size(), ExportConfigEditor::cardBatch);

    QScrollBar *bar = editor().scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    EXPECT_EQ(editor().columnCards().size(), 2 * ExportConfigEditor::cardBatch);
    EXPECT_EQ(qobject_cast<QLineEdit *>(editor().columnCards().last()->headerField())->text(),
              QString::number(2 * ExportConfigEditor::cardBatch - 1));
    // A column added while cards are still to come waits its turn.
    chooseFromMenu(editor().addColumnButton(), u"scanCount"_s);
    EXPECT_EQ(editor().workingCopy().columns.size(), 10001);
    EXPECT_EQ(editor().columnCards().size(), 2 * ExportConfigEditor::cardBatch);
}

} // namespace
