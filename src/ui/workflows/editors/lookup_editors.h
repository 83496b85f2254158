#pragma once

#include "ui/workflows/editors/kind_editor.h"

// Editors of the actions that look a value up in a CSV file or a database.

class CsvLookupEditor : public KindEditor<CsvLookupAction> {
public:
    CsvLookupEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class DatabaseLookupEditor : public KindEditor<DatabaseLookupAction> {
public:
    DatabaseLookupEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};
