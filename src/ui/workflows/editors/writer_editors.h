#pragma once

#include "ui/workflows/editors/kind_editor.h"

// Editors of the actions that write records: text, CSV and Excel files and
// database tables.

class AppendToFileEditor : public KindEditor<AppendToFileAction> {
public:
    AppendToFileEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class AppendToCsvEditor : public KindEditor<AppendToCsvAction> {
public:
    AppendToCsvEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class AppendToExcelEditor : public KindEditor<AppendToExcelAction> {
public:
    AppendToExcelEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class DatabaseInsertEditor : public KindEditor<DatabaseInsertAction> {
public:
    DatabaseInsertEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

// The database types of the database actions, and the example connection
// string shown for each.
namespace DatabaseTypes {

constexpr int dropdownWidth = 220;

QStringList values();
QStringList labels(const AppLocalizations &l10n);
// `lookup` picks the example of the lookup editor for ODBC.
QString connectionHint(const QString &dbType, bool lookup);

} // namespace DatabaseTypes
