#include "ui/controls/condition_group_widget.h"

#include "l10n/app_localizations.h"
#include "ui/controls/small_dropdown.h"
#include "ui/controls/text_line.h"
#include "ui/controls/toggle_chip.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The scan fields and operators a condition can name, with their labels.
const QStringList &fieldValues()
{
    static const QStringList values{u"rawValue"_s, u"symbology"_s, u"deviceName"_s};
    return values;
}
QStringList fieldLabels(const AppLocalizations &l10n)
{
    return {l10n.videzerExportColMenuBarcodeValue(), l10n.videzerExportColMenuSymbologyTitle(),
            l10n.videzerExportColMenuDeviceNameTitle()};
}
const QStringList &operatorValues()
{
    static const QStringList values{u"equals"_s,      u"notEquals"_s,  u"contains"_s,
                                    u"notContains"_s, u"startsWith"_s, u"endsWith"_s};
    return values;
}
QStringList operatorLabels(const AppLocalizations &l10n)
{
    return {l10n.workflowStringOpEquals(),     l10n.workflowStringOpNotEquals(),
            l10n.workflowStringOpContains(),   l10n.workflowStringOpNotContains(),
            l10n.workflowStringOpStartsWith(), l10n.workflowStringOpEndsWith()};
}

QPushButton *textButton(const QString &text, const QString &role, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(button, role);
    return button;
}

// One condition: field, operator, value and a remove button. It edits the
// condition at `index` of its group; rows are reused by position, so the index
// is set again on every refresh.
class ConditionRow : public QWidget {
public:
    using Access = std::function<ScanCondition &(int)>;

    ConditionRow(int index, Access condition, std::function<void()> changed,
                 std::function<void(int)> remove, QWidget *parent)
        : QWidget(parent), m_index(index), m_condition(std::move(condition))
    {
        setObjectName(u"conditionRow"_s);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        const AppLocalizations &l10n = AppLocalizations::of(parent);
        m_field = new SmallDropdown(
            QString(), fieldValues(), fieldLabels(l10n),
            [this, changed](const QString &name) {
                current().field = conditionFieldFromName(name).value_or(ConditionField::rawValue);
                changed();
            },
            ConditionGroupWidget::fieldWidth, this);
        m_field->setObjectName(u"conditionField"_s);
        layout->addWidget(m_field);
        m_operator = new SmallDropdown(
            QString(), operatorValues(), operatorLabels(l10n),
            [this, changed](const QString &name) {
                current().op = conditionOperatorFromName(name).value_or(ConditionOperator::equals);
                changed();
            },
            ConditionGroupWidget::operatorWidth, this);
        m_operator->setObjectName(u"conditionOperator"_s);
        layout->addWidget(m_operator);
        m_value = new InlineTextField(QString(), l10n.workflowsValueHint(),
                                      [this, changed](const QString &text) {
                                          current().value = text;
                                          changed();
                                      });
        m_value->setObjectName(u"conditionValue"_s);
        m_value->setMinimumWidth(80);
        layout->addWidget(m_value, 1);
        auto *removeButton = new QToolButton(this);
        removeButton->setObjectName(u"removeCondition"_s);
        removeButton->setIcon(Icons::icon(IconKind::close, AppColors::onSurfaceMuted(), 16));
        removeButton->setAutoRaise(true);
        removeButton->setCursor(Qt::PointingHandCursor);
        connect(removeButton, &QToolButton::clicked, this,
                [this, remove = std::move(remove)] { remove(m_index); });
        layout->addWidget(removeButton);
        refresh(index);
    }

    void refresh(int index)
    {
        m_index = index;
        const ScanCondition &condition = current();
        m_field->setCurrentValue(enumName(condition.field));
        m_operator->setCurrentValue(enumName(condition.op));
        m_value->syncText(condition.value);
    }

private:
    ScanCondition &current() { return m_condition(m_index); }

    int m_index;
    Access m_condition;
    SmallDropdown *m_field;
    SmallDropdown *m_operator;
    InlineTextField *m_value;
};

// A nested group and, under it at the right, the button that removes it.
class NestedGroupEntry : public QWidget {
public:
    NestedGroupEntry(int index, ConditionGroup &group, int depth, std::function<void()> changed,
                     std::function<void(int)> remove, QWidget *parent)
        : QWidget(parent), m_index(index)
    {
        setObjectName(u"nestedGroupEntry"_s);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        m_editor = new ConditionGroupWidget(group, depth, std::move(changed), this);
        layout->addWidget(m_editor);
        auto *removeButton = textButton(
            AppLocalizations::of(parent).workflowConditionsRemoveGroup(), u"dangerLink"_s, this);
        removeButton->setObjectName(u"removeGroup"_s);
        connect(removeButton, &QPushButton::clicked, this,
                [this, remove = std::move(remove)] { remove(m_index); });
        layout->addWidget(removeButton, 0, Qt::AlignRight);
    }

    void refresh(int index, ConditionGroup &group)
    {
        m_index = index;
        m_editor->setGroup(group);
    }

    ConditionGroupWidget *editor() const { return m_editor; }

private:
    int m_index;
    ConditionGroupWidget *m_editor;
};

} // namespace

ConditionGroupWidget::ConditionGroupWidget(ConditionGroup &group, int depth,
                                           std::function<void()> onChanged, QWidget *parent)
    : QFrame(parent), m_group(&group), m_depth(depth), m_onChanged(std::move(onChanged))
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    setObjectName(u"conditionGroup"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(indent, 4, 0, 4);
    layout->setSpacing(8);

    auto *logicRow = new QHBoxLayout;
    logicRow->setSpacing(6);
    const auto setLogic = [this](GroupLogic logic) {
        m_group->logic = logic;
        edited(true);
    };
    m_and = new ToggleChip(
        l10n.workflowConditionsAndLogic(), false, [setLogic] { setLogic(GroupLogic::and_); },
        ToggleChip::Size::compact, this);
    m_and->setObjectName(u"logicAnd"_s);
    m_or = new ToggleChip(
        l10n.workflowConditionsOrLogic(), false, [setLogic] { setLogic(GroupLogic::or_); },
        ToggleChip::Size::compact, this);
    m_or->setObjectName(u"logicOr"_s);
    logicRow->addWidget(m_and);
    logicRow->addWidget(m_or);
    logicRow->addStretch(1);
    layout->addLayout(logicRow);

    m_items = new QVBoxLayout;
    m_items->setSpacing(8);
    layout->addLayout(m_items);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_addCondition = textButton(l10n.workflowConditionsAddCondition(), u"link"_s, this);
    m_addCondition->setObjectName(u"addCondition"_s);
    m_addCondition->setIcon(Icons::icon(IconKind::plus, AppColors::brand(), 14));
    connect(m_addCondition, &QPushButton::clicked, this, [this] {
        m_group->items.append(ConditionItem{ScanCondition{}});
        edited(true);
    });
    buttons->addWidget(m_addCondition);
    // From the screen groups nest one level deep; deeper stored ones are still edited.
    if (depth == 0) {
        m_addGroup = textButton(l10n.workflowConditionsAddGroup(), u"link"_s, this);
        m_addGroup->setObjectName(u"addGroup"_s);
        m_addGroup->setIcon(Icons::icon(IconKind::plus, AppColors::brand(), 14));
        connect(m_addGroup, &QPushButton::clicked, this, [this] {
            m_group->items.append(ConditionItem{ConditionGroup{}});
            edited(true);
        });
        buttons->addWidget(m_addGroup);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    refresh();
}

void ConditionGroupWidget::setGroup(ConditionGroup &group)
{
    m_group = &group;
    refresh();
}

ConditionGroupWidget *ConditionGroupWidget::nestedGroup(int index) const
{
    auto *entry = dynamic_cast<NestedGroupEntry *>(m_entries.value(index));
    return entry ? entry->editor() : nullptr;
}

void ConditionGroupWidget::edited(bool structural)
{
    if (structural) {
        refresh();
    }
    if (m_onChanged) {
        m_onChanged();
    }
}

QWidget *ConditionGroupWidget::createEntry(int index)
{
    const auto remove = [this](int at) {
        if (at >= 0 && at < m_group->items.size()) {
            m_group->items.removeAt(at);
            edited(true);
        }
    };
    ConditionItem &item = m_group->items[index];
    if (auto *group = std::get_if<ConditionGroup>(&item.node)) {
        return new NestedGroupEntry(
            index, *group, m_depth + 1,
            [this] {
                if (m_onChanged) {
                    m_onChanged();
                }
            },
            remove, this);
    }
    return new ConditionRow(
        index,
        [this](int at) -> ScanCondition & {
            return std::get<ScanCondition>(m_group->items[at].node);
        },
        [this] { edited(false); }, remove, this);
}

void ConditionGroupWidget::refresh()
{
    m_and->setSelected(m_group->logic == GroupLogic::and_);
    m_or->setSelected(m_group->logic == GroupLogic::or_);
    const auto drop = [this](int at) {
        QWidget *entry = m_entries.takeAt(at);
        m_items->removeWidget(entry);
        entry->hide();
        // It may be the sender of the click being handled.
        entry->deleteLater();
    };
    for (int i = 0; i < m_group->items.size(); ++i) {
        ConditionItem &item = m_group->items[i];
        const bool isGroup = std::holds_alternative<ConditionGroup>(item.node);
        if (i < m_entries.size()) {
            if (auto *nested = dynamic_cast<NestedGroupEntry *>(m_entries[i]); nested && isGroup) {
                nested->refresh(i, std::get<ConditionGroup>(item.node));
                continue;
            }
            if (auto *row = dynamic_cast<ConditionRow *>(m_entries[i]); row && !isGroup) {
                row->refresh(i);
                continue;
            }
            drop(i);
        }
        QWidget *entry = createEntry(i);
        m_entries.insert(i, entry);
        m_items->insertWidget(i, entry);
        entry->show();
    }
    while (m_entries.size() > m_group->items.size()) {
        drop(int(m_entries.size()) - 1);
    }
}

void ConditionGroupWidget::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, 2, height()),
                     m_depth == 0 ? AppColors::borderInput() : AppColors::brand());
}
