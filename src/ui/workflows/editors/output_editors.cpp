#include "ui/workflows/editors/output_editors.h"

#include "ui/controls/control_platform.h"
#include "ui/controls/wrap_label.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QFrame>
#include <QGuiApplication>

namespace {

// The icon, title and text of the warning shown while the station may not type
// into other windows; `body` is set to the label of the text.
QFrame *trustWarning(const AppLocalizations &l10n, QWidget *parent, QLabel *&body)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("trustWarning"));
    AppStyle::setRole(box, QStringLiteral("warningBox"));
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    auto *icon = new QLabel(box);
    icon->setPixmap(Icons::pixmap(IconKind::warning, AppColors::warning(), 18));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new WrapLabel(l10n.workflowEditorAccessibilityRequiredTitle(), box);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    body = new WrapLabel(box);
    body->setObjectName(QStringLiteral("trustWarningBody"));
    AppStyle::setRole(body, QStringLiteral("caption"));
    texts->addWidget(title);
    texts->addWidget(body);
    layout->addLayout(texts, 1);
    return box;
}

} // namespace

SendToWindowEditor::SendToWindowEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent),
      m_warning(trustWarning(l10n(), this, m_warningBody))
{
    form()->addWidget(m_warning);
    addSwitch("appendNewline", l10n().workflowEditorPressEnterLabel(),
              l10n().workflowEditorPressEnterSubtitle(), &SendToWindowAction::appendNewline);
    m_info = addInfo(QString());
    // On Wayland the desktop asks for consent at the first typing and types into
    // the focused window; elsewhere typing needs XTEST and raises the window the
    // scan came from.
    onRefresh([this] {
        const bool portal = m_route == TypingRoute::remoteDesktop;
        setShown(m_warning, !m_trusted);
        m_warningBody->setText(portal ? l10n().workflowEditorAccessibilityRefusedBody()
                                      : l10n().workflowEditorAccessibilityRequiredBody());
        m_info->setText(portal ? l10n().workflowEditorSendInfoWayland()
                               : l10n().workflowEditorSendInfo());
    });
    askTrust();
    // The user grants access outside the station (an X11 session, the desktop's
    // dialog, its settings); look again each time the station comes back to the
    // front.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    askTrust();
                }
            });
}

bool SendToWindowEditor::showsTrustWarning() const
{
    return !m_warning->isHidden();
}

void SendToWindowEditor::askTrust()
{
    KeystrokeSender *keystrokes = controlPlatform().keystrokes;
    m_trusted = keystrokes && keystrokes->isTrusted();
    m_route = controlTypingRoute();
    refresh();
}

CopyToClipboardEditor::CopyToClipboardEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("template", l10n().workflowEditorTemplateLabel(), QStringLiteral("[value]"),
            {.monospace = true}, &CopyToClipboardAction::templateText);
    addPlaceholders(false);
    addInfo(l10n().workflowEditorClipboardInfo());
}

BeepEditor::BeepEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addNumber("frequency", l10n().workflowEditorFrequencyLabel(), {}, NumberRule::orFallback(1000),
              &BeepAction::frequency, true);
    addNumber("durationMs", l10n().workflowEditorDurationLabel(), {}, NumberRule::orFallback(200),
              &BeepAction::durationMs, true);
    addInfo(l10n().workflowEditorBeepInfo());
}

PlaySoundEditor::PlaySoundEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("filePath", l10n().workflowEditorSoundPathLabel(),
            QStringLiteral("/home/user/sounds/alert.wav"), {.monospace = true},
            &PlaySoundAction::filePath)
        ->setLabelWidth(LabeledField::labelWidth);
    addInfo(l10n().workflowEditorSoundInfo());
}

ToastNotificationEditor::ToastNotificationEditor(RuleAction &action, Changed changed,
                                                 QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("title", l10n().workflowEditorTitleLabel(), l10n().workflowEditorTitleHint(), {},
            &ToastNotificationAction::title);
    addText("message", l10n().workflowEditorMessageLabel(), QStringLiteral("[value]"), {},
            &ToastNotificationAction::message);
    addPlaceholders(false);
    addInfo(l10n().workflowEditorToastInfo());
}
