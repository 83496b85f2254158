#include "ui/workflows/action_editor.h"

#include "l10n/app_localizations.h"
#include "workflow/records/localized_labels.h"

#include <QLabel>
#include <QVBoxLayout>

ActionEditor::ActionEditor(RuleAction &action, Changed changed, QWidget *parent)
    : QWidget(parent), m_action(&action), m_changed(std::move(changed))
{
}

void ActionEditor::bind(RuleAction &action)
{
    m_action = &action;
    refresh();
}

void ActionEditor::notifyChanged() const
{
    if (m_changed) {
        m_changed();
    }
}

namespace {

// Shows the action's localized label; stands in for kinds without an editor.
class LabelOnlyEditor : public ActionEditor {
public:
    LabelOnlyEditor(RuleAction &action, Changed changed, QWidget *parent)
        : ActionEditor(action, std::move(changed), parent), m_label(new QLabel(this))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_label);
        refresh();
    }

protected:
    void refresh() override
    {
        m_label->setText(localizedRuleActionLabel(AppLocalizations::of(this), action()));
    }

private:
    QLabel *m_label;
};

} // namespace

std::unique_ptr<ActionEditor> createActionEditor(RuleAction &action, ActionEditor::Changed changed,
                                                 QWidget *parent)
{
    return std::make_unique<LabelOnlyEditor>(action, std::move(changed), parent);
}
