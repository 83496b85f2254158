#include "ui/workflows/editors/writer_editors.h"

QStringList DatabaseTypes::values()
{
    return {QStringLiteral("sqlserver"), QStringLiteral("odbc")};
}

QStringList DatabaseTypes::labels(const AppLocalizations &l10n)
{
    return {l10n.workflowEditorDbTypeSqlServer(), l10n.workflowEditorDbTypeOdbc()};
}

QString DatabaseTypes::connectionHint(const QString &dbType, bool lookup)
{
    if (dbType == u"sqlserver") {
        // SQL Server is reached through FreeTDS here: a login, not Windows sign-on.
        return QStringLiteral("Server=db;Database=mydb;User Id=sa;Password=pw");
    }
    return lookup ? QStringLiteral("Driver=PostgreSQL;Server=db;Database=mydb;UID=sa;PWD=pw")
                  : QStringLiteral("DSN=mydb;UID=scanner;PWD=secret");
}

AppendToFileEditor::AppendToFileEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("filePath", l10n().workflowEditorFilePathLabel(),
            QStringLiteral("/home/user/logs/scans.txt"), {.monospace = true},
            &AppendToFileAction::filePath);
    addText("template", l10n().workflowEditorLineTemplateLabel(),
            QStringLiteral("[value],[symbology],[deviceName]"), {.monospace = true},
            &AppendToFileAction::templateText);
    addPlaceholders(false);
}

AppendToCsvEditor::AppendToCsvEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("filePath", l10n().workflowEditorFilePathLabel(),
            QStringLiteral("/home/user/exports/scans.csv"), {.monospace = true},
            &AppendToCsvAction::filePath);
    addSwitch("writeHeader", l10n().workflowEditorWriteHeaderLabel(),
              l10n().workflowEditorWriteHeaderCsvSubtitle(), &AppendToCsvAction::writeHeader);
    addColumns(&AppendToCsvAction::headers, &AppendToCsvAction::templates);
    addPlaceholders(false);
}

AppendToExcelEditor::AppendToExcelEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("filePath", l10n().workflowEditorFilePathLabel(),
            QStringLiteral("/home/user/exports/scans.xlsx"), {.monospace = true},
            &AppendToExcelAction::filePath);
    addText("sheetName", l10n().workflowEditorSheetNameLabel(), QStringLiteral("Sheet1"), {},
            &AppendToExcelAction::sheetName);
    addSwitch("writeHeader", l10n().workflowEditorWriteHeaderLabel(),
              l10n().workflowEditorWriteHeaderExcelSubtitle(), &AppendToExcelAction::writeHeader);
    addColumns(&AppendToExcelAction::headers, &AppendToExcelAction::templates);
    addPlaceholders(false);
}

DatabaseInsertEditor::DatabaseInsertEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addDropdown(
        "dbType", l10n().workflowEditorDatabaseTypeLabel(), ActionField::labelWidth,
        DatabaseTypes::dropdownWidth, DatabaseTypes::values(), DatabaseTypes::labels(l10n()),
        [](const DatabaseInsertAction &a) { return a.dbType; },
        [](DatabaseInsertAction &a, const QString &value) { a.dbType = value; }, true);
    ActionField *connection =
        addText("connectionString", l10n().workflowEditorConnectionStringLabel(), {},
                {.monospace = true}, &DatabaseInsertAction::connectionString);
    addText("tableName", l10n().workflowEditorTableNameLabel(), QStringLiteral("dbo.ScansLog"),
            {.monospace = true}, &DatabaseInsertAction::tableName);
    addColumns(&DatabaseInsertAction::columnNames, &DatabaseInsertAction::columnTemplates);
    addPlaceholders(false);
    addInfo(l10n().workflowEditorDatabaseInsertHint());
    onRefresh([this, connection] {
        connection->setHint(DatabaseTypes::connectionHint(record().dbType, false));
    });
    refresh();
}
