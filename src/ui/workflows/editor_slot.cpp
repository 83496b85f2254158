#include "ui/workflows/editor_slot.h"

#include "l10n/app_localizations.h"
#include "records/rule_action.h"

#include <QEvent>
#include <QHash>

#include <utility>

EditorSlot::EditorSlot(const AppLocalizations &l10n, RuleAction &action,
                       ActionEditor::Changed changed, QWidget *parent)
    : QWidget(parent), m_action(&action), m_changed(std::move(changed))
{
    m_estimate = estimatedHeight(l10n);
}

int EditorSlot::estimatedHeight(const AppLocalizations &l10n)
{
    // One editor of each kind is built and measured per language; its texts decide
    // how far its labels wrap.
    static QHash<std::pair<const AppLocalizations *, std::size_t>, int> heights;
    const std::pair key(&l10n, m_action->kind.index());
    auto found = heights.constFind(key);
    if (found == heights.constEnd()) {
        RuleAction sample = *m_action;
        const std::unique_ptr<ActionEditor> editor = createActionEditor(sample, {}, this);
        found = heights.insert(key, editor->sizeHint().height());
    }
    return *found;
}

ActionEditor *EditorSlot::editor()
{
    if (!m_editor) {
        m_editor = createActionEditor(*m_action, m_changed, this).release();
        m_editor->setGeometry(rect());
        // A child of a shown widget would appear only on the next pass of the
        // event loop.
        if (isVisible()) {
            m_editor->show();
        }
        updateGeometry();
    }
    return m_editor;
}

void EditorSlot::bind(RuleAction &action)
{
    if (&action == m_action) {
        return;
    }
    m_action = &action;
    if (m_editor) {
        m_editor->bind(action);
    }
}

QSize EditorSlot::sizeHint() const
{
    return m_editor ? m_editor->sizeHint() : QSize(0, m_estimate);
}

QSize EditorSlot::minimumSizeHint() const
{
    return m_editor ? m_editor->minimumSizeHint() : QSize(0, m_estimate);
}

bool EditorSlot::hasHeightForWidth() const
{
    return m_editor && m_editor->hasHeightForWidth();
}

int EditorSlot::heightForWidth(int width) const
{
    return m_editor ? m_editor->heightForWidth(width) : m_estimate;
}

bool EditorSlot::event(QEvent *event)
{
    // The editor's size hint changed (a control shown or hidden): pass it on.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    return QWidget::event(event);
}

void EditorSlot::resizeEvent(QResizeEvent *)
{
    if (m_editor) {
        m_editor->setGeometry(rect());
    }
}
