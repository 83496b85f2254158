#include "ui/workflows/editors/value_editors.h"

#include "records/localized_labels.h"
#include "ui/controls/flow_layout.h"
#include "ui/controls/toggle_pair.h"

#include <QFontDatabase>

#include <array>

namespace {

constexpr std::array kConditionFields{IfConditionField::value, IfConditionField::matched,
                                      IfConditionField::lookupResult,
                                      IfConditionField::httpResponse};

QStringList ifFieldValues()
{
    QStringList values;
    for (const IfConditionField field : kConditionFields) {
        values.append(enumName(field));
    }
    return values;
}

QStringList ifFieldLabels()
{
    QStringList labels;
    for (const IfConditionField field : kConditionFields) {
        labels.append(u'[' + enumName(field) + u']');
    }
    return labels;
}

void useMonospace(QWidget *widget)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(widget->font().pointSizeF());
    widget->setFont(mono);
}

bool takesOperand(StringOperator op)
{
    return op != StringOperator::isEmpty && op != StringOperator::isNotEmpty;
}

// A caption above a control.
QWidget *captioned(const QString &caption, QWidget *control, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *label = new QLabel(caption, box);
    FieldStyle::caption(label);
    layout->addWidget(label);
    control->setParent(box);
    layout->addWidget(control);
    return box;
}

QList<IfOperator> offeredOperators(IfConditionField field)
{
    if (field == IfConditionField::matched) {
        return {IfOperator::equals, IfOperator::notEquals};
    }
    return {IfOperator::equals,     IfOperator::notEquals, IfOperator::contains,
            IfOperator::startsWith, IfOperator::endsWith,  IfOperator::matches};
}

} // namespace

StringEvalEditor::StringEvalEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    auto *field = new SmallDropdown(enumName(record().field), ifFieldValues(), ifFieldLabels(),
                                    [this](const QString &value) {
                                        record().field = *ifConditionFieldFromName(value);
                                        edited();
                                    });
    field->setObjectName(QStringLiteral("field"));
    useMonospace(field);
    QStringList opValues;
    QStringList opLabels;
    for (int i = 0; i <= static_cast<int>(StringOperator::isNotEmpty); ++i) {
        const auto op = static_cast<StringOperator>(i);
        opValues.append(enumName(op));
        opLabels.append(localizedStringOperatorLabel(l10n(), op));
    }
    auto *op =
        new SmallDropdown(enumName(record().op), opValues, opLabels, [this](const QString &value) {
            record().op = *stringOperatorFromName(value);
            edited(true);
        });
    op->setObjectName(QStringLiteral("operator"));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(captioned(l10n().workflowEditorFieldLabel(), field, this), 2);
    row->addWidget(captioned(l10n().workflowEditorOperatorLabel(), op, this), 3);
    form()->addLayout(row);
    ActionField *operand =
        addText("operand", l10n().workflowEditorValueLabel(),
                l10n().workflowEditorValueHintStringEval(), {}, &StringEvalAction::operand);
    SwitchRow *caseSensitive = addSwitch("caseSensitive", l10n().workflowEditorCaseSensitiveLabel(),
                                         {}, &StringEvalAction::caseSensitive);
    addInfo(l10n().workflowEditorStringEvalHint());
    onRefresh([this, field, op, operand, caseSensitive] {
        field->setCurrentValue(enumName(record().field));
        op->setCurrentValue(enumName(record().op));
        setShown(operand, takesOperand(record().op));
        setShown(caseSensitive, takesOperand(record().op));
    });
    refresh();
}

RegexEvalEditor::RegexEvalEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("pattern", l10n().workflowEditorPatternLabel(), QStringLiteral("^ITEM-(\\d+)$"),
            {.monospace = true}, &RegexEvalAction::pattern);
    addSwitch("caseSensitive", l10n().workflowEditorCaseSensitiveLabel(), {},
              &RegexEvalAction::caseSensitive);
    addInfo(l10n().workflowEditorRegexEvalHint());
}

ManipulateEditor::ManipulateEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    QStringList values;
    QStringList labels;
    for (const ManipulateOpInfo &info : kManipulateOps) {
        values.append(QString::fromLatin1(info.name));
        labels.append(localizedManipulateOpLabel(l10n(), info.op));
    }
    auto *operation = new SmallDropdown(enumName(record().operation), values, labels,
                                        [this](const QString &value) {
                                            record().operation = *manipulateOpFromName(value);
                                            edited(true);
                                        });
    operation->setObjectName(QStringLiteral("operation"));
    auto *caption = new QLabel(l10n().workflowEditorOperationLabel(), this);
    FieldStyle::caption(caption);
    form()->addWidget(caption);
    form()->addWidget(operation);
    auto *param1 = new LabeledField({}, record().param1, false, [this](const QString &text) {
        record().param1 = text;
        edited();
    });
    param1->input()->setObjectName(QStringLiteral("param1"));
    auto *param2 = new LabeledField({}, record().param2, false, [this](const QString &text) {
        record().param2 = text;
        edited();
    });
    param2->input()->setObjectName(QStringLiteral("param2"));
    form()->addWidget(param1);
    form()->addWidget(param2);
    InfoBox *hint = addInfo({});
    onRefresh([this, operation, param1, param2, hint] {
        const ManipulateOp op = record().operation;
        operation->setCurrentValue(enumName(op));
        const bool noParameter = op == ManipulateOp::uppercase || op == ManipulateOp::lowercase ||
                                 op == ManipulateOp::trim;
        setShown(param1, !noParameter);
        param1->setLabel(localizedManipulateOpParam1Label(l10n(), op));
        param1->setDigitsOnly(op == ManipulateOp::replaceChar || op == ManipulateOp::substring);
        param1->setText(record().param1);
        const QString param2Label = localizedManipulateOpParam2Label(l10n(), op);
        setShown(param2, !param2Label.isEmpty());
        param2->setLabel(param2Label);
        param2->setDigitsOnly(op == ManipulateOp::substring);
        param2->setText(record().param2);
        const QString text = localizedManipulateOpHint(l10n(), op);
        setShown(hint, !text.isEmpty());
        hint->setText(text);
    });
    refresh();
}

DelayEditor::DelayEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addInfo(l10n().workflowEditorDelayInfo());
    addNumber("durationMs", l10n().workflowEditorDelayDurationLabel(), {}, NumberRule::keepBelow(0),
              &DelayAction::durationMs, true);
}

IfConditionEditor::IfConditionEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    auto *row = new QWidget(this);
    auto *flow = new FlowLayout(row, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    const IfCondition &condition = record().condition;
    auto *field = new SmallDropdown(
        enumName(condition.field), ifFieldValues(), ifFieldLabels(),
        [this](const QString &value) { chooseField(*ifConditionFieldFromName(value)); },
        controlWidth, row);
    field->setObjectName(QStringLiteral("field"));
    useMonospace(field);
    auto *op = new SmallDropdown(
        {}, {}, {},
        [this](const QString &value) {
            record().condition.op = *ifOperatorFromName(value);
            edited(true);
        },
        controlWidth, row);
    op->setObjectName(QStringLiteral("operator"));
    auto *pair = new TogglePair(
        condition.value == u"true",
        [this](bool value) {
            record().condition.value = value ? QStringLiteral("true") : QStringLiteral("false");
            edited(true);
        },
        row);
    pair->setObjectName(QStringLiteral("valueChoice"));
    auto *value = new InlineField(
        condition.value, false,
        [this](const QString &text) {
            record().condition.value = text;
            edited();
        },
        row);
    value->setObjectName(QStringLiteral("value"));
    value->setFixedSize(controlWidth, valueHeight);
    flow->addWidget(field);
    flow->addWidget(op);
    flow->addWidget(pair);
    flow->addWidget(value);
    form()->addWidget(row);
    onRefresh([this, field, op, pair, value] {
        const IfCondition &current = record().condition;
        field->setCurrentValue(enumName(current.field));
        QStringList values;
        QStringList labels;
        const QList<IfOperator> offered = offeredOperators(current.field);
        for (const IfOperator candidate : offered) {
            values.append(enumName(candidate));
            labels.append(localizedIfOperatorLabel(l10n(), candidate));
        }
        op->setChoices(values, labels,
                       offered.contains(current.op) ? enumName(current.op) : values.first());
        const bool matched = current.field == IfConditionField::matched;
        setShown(pair, matched);
        setShown(value, !matched);
        pair->setValue(current.value == u"true");
        value->syncText(current.value);
    });
    refresh();
}

void IfConditionEditor::chooseField(IfConditionField field)
{
    IfCondition &condition = record().condition;
    condition.field = field;
    if (!offeredOperators(field).contains(condition.op)) {
        condition.op = IfOperator::equals;
    }
    if (field == IfConditionField::matched) {
        condition.value = QStringLiteral("true");
    }
    edited(true);
}
