#pragma once

#include "ui/workflows/editors/kind_editor.h"

class TogglePair;

// Editors of the actions that compute values: evaluate string, evaluate regex,
// manipulate, delay, and the condition of an If action.

class StringEvalEditor : public KindEditor<StringEvalAction> {
public:
    StringEvalEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class RegexEvalEditor : public KindEditor<RegexEvalAction> {
public:
    RegexEvalEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class ManipulateEditor : public KindEditor<ManipulateAction> {
public:
    ManipulateEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class DelayEditor : public KindEditor<DelayAction> {
public:
    DelayEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

// The condition of an If action, in one wrapping row: field, operator, and the
// true/false pair (for [matched]) or a text field for the value.
class IfConditionEditor : public KindEditor<IfAction> {
public:
    static constexpr int controlWidth = 140;
    static constexpr int valueHeight = 32;

    IfConditionEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);

private:
    void chooseField(IfConditionField field);
};
