#include "ui/workflows/action_editor.h"

#include "ui/workflows/editors/keystrokes_editor.h"
#include "ui/workflows/editors/lookup_editors.h"
#include "ui/workflows/editors/output_editors.h"
#include "ui/workflows/editors/sender_editors.h"
#include "ui/workflows/editors/value_editors.h"
#include "ui/workflows/editors/writer_editors.h"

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

template <typename... Branches> struct Overloaded : Branches... {
    using Branches::operator()...;
};

template <typename Editor>
std::unique_ptr<ActionEditor> make(RuleAction &action, ActionEditor::Changed &changed,
                                   QWidget *parent)
{
    return std::make_unique<Editor>(action, std::move(changed), parent);
}

} // namespace

std::unique_ptr<ActionEditor> createActionEditor(RuleAction &action, ActionEditor::Changed changed,
                                                 QWidget *parent)
{
    using Made = std::unique_ptr<ActionEditor>;
    auto &c = changed;
    auto &a = action;
    auto *p = parent;
    return std::visit(
        Overloaded{
            [&](SendKeystrokesAction &) -> Made { return make<SendKeystrokesEditor>(a, c, p); },
            [&](SendToWindowAction &) -> Made { return make<SendToWindowEditor>(a, c, p); },
            [&](CopyToClipboardAction &) -> Made { return make<CopyToClipboardEditor>(a, c, p); },
            [&](BeepAction &) -> Made { return make<BeepEditor>(a, c, p); },
            [&](PlaySoundAction &) -> Made { return make<PlaySoundEditor>(a, c, p); },
            [&](ToastNotificationAction &) -> Made {
                return make<ToastNotificationEditor>(a, c, p);
            },
            [&](ManipulateAction &) -> Made { return make<ManipulateEditor>(a, c, p); },
            [&](StringEvalAction &) -> Made { return make<StringEvalEditor>(a, c, p); },
            [&](RegexEvalAction &) -> Made { return make<RegexEvalEditor>(a, c, p); },
            [&](IfAction &) -> Made { return make<IfConditionEditor>(a, c, p); },
            [&](DelayAction &) -> Made { return make<DelayEditor>(a, c, p); },
            [&](AppendToFileAction &) -> Made { return make<AppendToFileEditor>(a, c, p); },
            [&](AppendToCsvAction &) -> Made { return make<AppendToCsvEditor>(a, c, p); },
            [&](AppendToExcelAction &) -> Made { return make<AppendToExcelEditor>(a, c, p); },
            [&](DatabaseInsertAction &) -> Made { return make<DatabaseInsertEditor>(a, c, p); },
            [&](HttpRequestAction &) -> Made { return make<HttpRequestEditor>(a, c, p); },
            [&](TcpSendAction &) -> Made { return make<TcpSendEditor>(a, c, p); },
            [&](SendEmailAction &) -> Made { return make<SendEmailEditor>(a, c, p); },
            [&](RunExecutableAction &) -> Made { return make<RunExecutableEditor>(a, c, p); },
            [&](SerialPortSendAction &) -> Made { return make<SerialPortSendEditor>(a, c, p); },
            [&](CsvLookupAction &) -> Made { return make<CsvLookupEditor>(a, c, p); },
            [&](DatabaseLookupAction &) -> Made { return make<DatabaseLookupEditor>(a, c, p); },
        },
        action.kind);
}
