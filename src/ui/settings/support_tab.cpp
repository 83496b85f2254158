#include "ui/settings/support_tab.h"

#include "l10n/app_localizations.h"
#include "ui/controls/field_style.h"
#include "ui/settings/about_tab.h"
#include "ui/settings/maker_service.h"
#include "ui/settings/settings_section.h"
#include "ui/style/app_style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *messageBox(const QString &name, const QString &role, QWidget *parent)
{
    auto *box = new QLabel(parent);
    box->setObjectName(name);
    box->setWordWrap(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AppStyle::setRole(box, role);
    box->hide();
    return box;
}

} // namespace

SupportTab::SupportTab(MakerServiceClient *client, std::function<QString()> logTail,
                       QWidget *parent)
    : QWidget(parent), m_client(client), m_logTail(std::move(logTail))
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    QVBoxLayout *layout = SettingsSection::scrollablePage(this, l10n.supportTitle());
    layout->addWidget(SettingsSection::note(l10n.supportPrompt(), this));

    m_confirmation =
        messageBox(QStringLiteral("supportConfirmation"), QStringLiteral("successBox"), this);
    layout->addWidget(m_confirmation);
    m_error = messageBox(QStringLiteral("supportError"), QStringLiteral("errorBox"), this);
    layout->addWidget(m_error);

    auto *subjectCaption = new QLabel(l10n.supportSubjectLabel(), this);
    FieldStyle::caption(subjectCaption);
    layout->addWidget(subjectCaption);
    m_subject = new QLineEdit(this);
    m_subject->setObjectName(QStringLiteral("supportSubject"));
    m_subject->setMaxLength(maxSubject);
    FieldStyle::apply(m_subject, 34, false);
    layout->addWidget(m_subject);

    auto *descriptionCaption = new QLabel(l10n.supportDescriptionLabel(), this);
    FieldStyle::caption(descriptionCaption);
    layout->addWidget(descriptionCaption);
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("supportDescription"));
    const int line = m_description->fontMetrics().lineSpacing();
    m_description->setMinimumHeight(6 * line + 16);
    m_description->setMaximumHeight(12 * line + 16);
    layout->addWidget(m_description);
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("supportCounter"));
    m_counter->setAlignment(Qt::AlignRight);
    FieldStyle::caption(m_counter);
    layout->addWidget(m_counter);
    // The document reports where each change happened before the text announces it.
    connect(m_description->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) {
                m_lastInsert = {position, added};
            });
    const auto count = [this] {
        const int length = m_description->document()->characterCount() - 1;
        if (length > maxDescription) {
            refuseOverflow(length - maxDescription);
            return; // the cut announces the text again
        }
        m_counter->setText(QStringLiteral("%1 / %2").arg(length).arg(maxDescription));
    };
    connect(m_description, &QPlainTextEdit::textChanged, this, count);
    count();

    m_includeLogs = new QCheckBox(l10n.supportIncludeDiagnosticsLabel(), this);
    m_includeLogs->setObjectName(QStringLiteral("supportIncludeLogs"));
    m_includeLogs->setChecked(true);
    layout->addWidget(m_includeLogs);
    layout->addWidget(SettingsSection::note(l10n.supportIncludeDiagnosticsBody(), this));

    m_send = new QPushButton(l10n.supportSendButton(), this);
    m_send->setObjectName(QStringLiteral("supportSend"));
    m_send->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(m_send, QStringLiteral("primary"));
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_send);
    auto *progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("supportProgress"));
    progress->setRange(0, 0);
    progress->setFixedSize(80, 6);
    progress->setTextVisible(false);
    progress->hide();
    buttons->addWidget(progress);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
}

void SupportTab::setSending(bool sending)
{
    m_sending = sending;
    m_send->setEnabled(!sending);
    findChild<QProgressBar *>(QStringLiteral("supportProgress"))->setVisible(sending);
}

void SupportTab::refuseOverflow(int excess)
{
    // Like a maximum length: what did not fit of the last insertion is refused,
    // which leaves the cursor where that insertion would have ended. Text set
    // from code that is too long loses its end.
    const int length = m_description->document()->characterCount() - 1;
    const int end = std::min(m_lastInsert.position + m_lastInsert.added, length);
    const int refused = std::min(excess, std::max(end - m_lastInsert.position, 0));
    const int from = refused > 0 ? end - refused : maxDescription;
    const int to = refused > 0 ? end : length;
    QTextCursor cut(m_description->document());
    cut.joinPreviousEditBlock();
    cut.setPosition(from);
    cut.setPosition(to, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.endEditBlock();
}

QCoro::Task<> SupportTab::send()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString description = m_description->toPlainText().trimmed();
    const auto fail = [this](const QString &text) {
        m_confirmation->hide();
        m_error->setText(text);
        m_error->show();
    };
    if (description.isEmpty()) {
        fail(l10n.supportDescriptionRequiredError());
        co_return;
    }
    if (m_sending) {
        co_return;
    }
    setSending(true);
    m_error->hide();
    std::optional<QString> log;
    if (m_includeLogs->isChecked() && m_logTail) {
        const QString tail = m_logTail();
        if (!tail.isEmpty()) {
            log = MakerService::cutLog(tail);
        }
    }
    const QByteArray body = MakerService::supportRequestBody(
        {m_subject->text().trimmed(), description, log, QSysInfo::prettyProductName(),
         MakerService::systemLocaleName(), AboutTab::versionTag()});
    if (!m_client || m_client->base().isEmpty()) {
        fail(l10n.supportNotConfiguredError());
        setSending(false);
        co_return;
    }
    QPointer<SupportTab> self(this);
    const MakerService::SupportAnswer answer = co_await m_client->sendSupportRequest(
        body, {l10n.supportGenericError(), l10n.supportServerError()});
    if (!self) {
        co_return;
    }
    if (answer.sent) {
        m_subject->clear();
        m_description->clear();
        if (answer.ticketId) {
            m_confirmation->setText(AppLocalizations::of(this).supportSubmittedConfirmation(
                QString::number(*answer.ticketId)));
            m_confirmation->show();
        } else {
            m_confirmation->hide();
        }
    } else {
        fail(answer.error);
    }
    setSending(false);
}
