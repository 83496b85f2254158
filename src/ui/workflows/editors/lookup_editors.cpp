#include "ui/workflows/editors/lookup_editors.h"

#include "ui/workflows/editors/writer_editors.h"

CsvLookupEditor::CsvLookupEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("filePath", l10n().workflowEditorCsvPathLabel(),
            QStringLiteral("/home/user/data/products.csv"), {.monospace = true},
            &CsvLookupAction::filePath);
    addSwitch("hasHeader", l10n().workflowEditorHasHeaderLabel(),
              l10n().workflowEditorHasHeaderSubtitle(), &CsvLookupAction::hasHeader);
    addNumber("matchColumn", l10n().workflowEditorMatchColumnLabel(), QStringLiteral("0"),
              NumberRule::orFallback(0), &CsvLookupAction::matchColumn, false);
    addText("matchTemplate", l10n().workflowEditorMatchTemplateLabel(), QStringLiteral("[value]"),
            {.monospace = true}, &CsvLookupAction::matchTemplate);
    addNumber("returnColumn", l10n().workflowEditorReturnColumnLabel(), QStringLiteral("1"),
              NumberRule::orFallback(1), &CsvLookupAction::returnColumn, false);
    addText("defaultValue", l10n().workflowEditorDefaultValueLabel(),
            l10n().workflowEditorDefaultValueHintCsv(), {}, &CsvLookupAction::defaultValue);
    addInfo(l10n().workflowEditorCsvLookupHint());
}

DatabaseLookupEditor::DatabaseLookupEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addDropdown(
        "dbType", l10n().workflowEditorDatabaseTypeLabel(), ActionField::labelWidth,
        DatabaseTypes::dropdownWidth, DatabaseTypes::values(), DatabaseTypes::labels(l10n()),
        [](const DatabaseLookupAction &a) { return a.dbType; },
        [](DatabaseLookupAction &a, const QString &value) { a.dbType = value; }, true);
    ActionField *connection =
        addText("connectionString", l10n().workflowEditorConnectionStringLabel(), {},
                {.monospace = true}, &DatabaseLookupAction::connectionString);
    addText("queryTemplate", l10n().workflowEditorSqlQueryLabel(),
            QStringLiteral("SELECT Name FROM Products WHERE SKU='[value]'"),
            {.monospace = true, .multiLine = true}, &DatabaseLookupAction::queryTemplate);
    addText("defaultValue", l10n().workflowEditorDefaultValueLabel(),
            l10n().workflowEditorDefaultValueHintDb(), {}, &DatabaseLookupAction::defaultValue);
    addInfo(l10n().workflowEditorDbLookupHint());
    addPlaceholders(true);
    onRefresh([this, connection] {
        connection->setHint(DatabaseTypes::connectionHint(record().dbType, true));
    });
    refresh();
}
