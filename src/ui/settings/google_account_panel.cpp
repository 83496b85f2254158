#include "ui/settings/google_account_panel.h"

#include "core/app_state.h"
#include "export/export_error.h"
#include "l10n/app_localizations.h"
#include "ui/controls/busy_spinner.h"
#include "ui/controls/field_style.h"
#include "ui/controls/labeled_field.h"
#include "ui/controls/message_bar.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <optional>

namespace {

const QColor kConnectedGreen(0x2E, 0xA0, 0x43);

QLabel *passThrough(QLabel *label)
{
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLineEdit *monospaceField(const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    FieldStyle::apply(field, LabeledField::fieldHeight, true);
    field->setPlaceholderText(hint);
    field->setClearButtonEnabled(false);
    return field;
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    AppStyle::setRole(label, QStringLiteral("label"));
    return label;
}

} // namespace

GoogleAccountPanel::GoogleAccountPanel(AppState &state, UrlOpener *urlOpener,
                                       GoogleSheetsOptions options, QWidget *parent)
    : GoogleAccountPanel(
          state,
          [exporter = GoogleSheetsExporter(urlOpener, std::move(options))](QString clientId,
                                                                           QString clientSecret) {
              return exporter.authenticate(std::move(clientId), std::move(clientSecret));
          },
          parent)
{
}

GoogleAccountPanel::GoogleAccountPanel(AppState &state, SignIn signIn, QWidget *parent)
    : QFrame(parent), m_state(state), m_signIn(std::move(signIn)), m_header(new QToolButton(this)),
      m_stateIcon(new QLabel(m_header)), m_stateText(new QLabel(m_header)),
      m_chevron(new QLabel(m_header)), m_body(new QWidget(this)), m_clientId(nullptr),
      m_clientSecret(nullptr), m_eye(new QToolButton(m_body)), m_connect(new QPushButton(m_body)),
      m_spinner(new BusySpinner(14, m_connect)), m_disconnect(new QPushButton(m_body)),
      m_message(new MessageBar(this))
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_header->setObjectName(QStringLiteral("googleHeader"));
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setAutoRaise(true);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setMinimumHeight(40);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(8, 6, 8, 6);
    headerRow->setSpacing(8);
    auto *sheetIcon = passThrough(new QLabel(m_header));
    sheetIcon->setPixmap(Icons::pixmap(IconKind::sheet, kConnectedGreen, 18));
    headerRow->addWidget(sheetIcon);
    auto *title = passThrough(new QLabel(l10n.videzerExportGoogleSheetsTitle(), m_header));
    AppStyle::setRole(title, QStringLiteral("title"));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(passThrough(m_stateIcon));
    headerRow->addWidget(passThrough(m_stateText));
    headerRow->addWidget(passThrough(m_chevron));
    connect(m_header, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    layout->addWidget(m_header);

    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(8, 0, 8, 8);
    body->setSpacing(6);
    auto *instructions = new QLabel(l10n.videzerExportGoogleInstructions(), m_body);
    instructions->setWordWrap(true);
    AppStyle::setRole(instructions, QStringLiteral("muted"));
    body->addWidget(instructions);
    body->addSpacing(4);

    body->addWidget(fieldLabel(l10n.videzerExportGoogleClientIdLabel(), m_body));
    m_clientId = monospaceField(
        QStringLiteral("123456789012-abc123def456.apps.googleusercontent.com"), m_body);
    m_clientId->setText(state.settings().googleClientId);
    body->addWidget(m_clientId);

    body->addWidget(fieldLabel(l10n.videzerExportGoogleClientSecretLabel(), m_body));
    auto *secretRow = new QHBoxLayout;
    secretRow->setSpacing(4);
    m_clientSecret = monospaceField(QStringLiteral("GOCSPX-xxxxxxxxxxxxxxxxxxxxxxxxxxxx"), m_body);
    m_clientSecret->setText(state.settings().googleClientSecret);
    m_storedSecretText = m_clientSecret->text();
    m_clientSecret->setEchoMode(QLineEdit::Password);
    secretRow->addWidget(m_clientSecret, 1);
    m_eye->setAutoRaise(true);
    m_eye->setCursor(Qt::PointingHandCursor);
    m_eye->setIconSize(QSize(18, 18));
    secretRow->addWidget(m_eye);
    body->addLayout(secretRow);
    connect(m_eye, &QToolButton::clicked, this, &GoogleAccountPanel::toggleSecret);
    // Stored as typed; the connect button trims. The secret goes to the
    // credential store, which may ask the user to unlock it: once when its
    // editing ends, not per keystroke.
    connect(m_clientId, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_state.updateGoogleClientId(text); });
    connect(m_clientSecret, &QLineEdit::editingFinished, this, &GoogleAccountPanel::storeSecret);

    body->addSpacing(6);
    auto *buttons = new QHBoxLayout;
    m_connect->setText(l10n.videzerExportGoogleConnectButton());
    m_connect->setCursor(Qt::PointingHandCursor);
    // Named for the style, which leaves room for the spinner at its left.
    m_connect->setObjectName(QStringLiteral("googleConnect"));
    AppStyle::setRole(m_connect, QStringLiteral("primary"));
    m_spinner->setColor(Qt::white);
    m_spinner->move(10, 0);
    m_disconnect->setText(l10n.videzerExportGoogleDisconnect());
    m_disconnect->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(m_disconnect, QStringLiteral("dangerOutline"));
    buttons->addWidget(m_connect);
    buttons->addWidget(m_disconnect);
    buttons->addStretch(1);
    body->addLayout(buttons);
    // Under the buttons, in the panel's own flow: floating over the panel, it
    // would cover the fields above them.
    body->addWidget(m_message);
    m_message->hide();
    connect(m_connect, &QPushButton::clicked, this, &GoogleAccountPanel::connectAccount);
    connect(m_disconnect, &QPushButton::clicked, this,
            [this] { m_state.updateGoogleRefreshToken(QString()); });
    layout->addWidget(m_body);

    connect(&m_state, &AppState::changed, this, &GoogleAccountPanel::refresh);
    m_secretHidden = false;
    toggleSecret();
    setExpanded(false);
}

GoogleAccountPanel::~GoogleAccountPanel()
{
    // A secret still being edited when the dialog closes is kept. The field
    // must not call back while it goes away with the panel.
    disconnect(m_clientSecret, nullptr, this, nullptr);
    storeSecret();
}

void GoogleAccountPanel::storeSecret()
{
    const QString typed = m_clientSecret->text();
    if (typed != m_storedSecretText) {
        m_storedSecretText = typed;
        m_state.updateGoogleClientSecret(typed);
    }
}

void GoogleAccountPanel::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_body->setVisible(expanded);
    m_chevron->setPixmap(Icons::pixmap(expanded ? IconKind::expandLess : IconKind::expandMore,
                                       AppColors::onSurfaceMuted(), 16));
    refresh();
}

void GoogleAccountPanel::toggleSecret()
{
    m_secretHidden = !m_secretHidden;
    m_clientSecret->setEchoMode(m_secretHidden ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setIcon(Icons::icon(m_secretHidden ? IconKind::visibility : IconKind::visibilityOff,
                               AppColors::onSurfaceMuted(), 18));
}

void GoogleAccountPanel::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const bool connected = !m_state.settings().googleRefreshToken.isEmpty();
    m_stateText->setText(connected ? l10n.videzerExportGoogleConnected()
                                   : l10n.videzerExportGoogleNotConnected());
    AppStyle::setRole(m_stateText, connected ? QStringLiteral("success") : QStringLiteral("muted"));
    m_stateIcon->setVisible(connected);
    if (connected) {
        m_stateIcon->setPixmap(Icons::pixmap(IconKind::check, kConnectedGreen, 14));
    }
    m_connect->setVisible(!connected);
    m_disconnect->setVisible(connected);
    m_connect->setEnabled(!m_connecting);
    m_disconnect->setEnabled(!m_connecting);
    m_spinner->setVisible(m_connecting);
    m_spinner->move(10, (m_connect->sizeHint().height() - m_spinner->height()) / 2);
}

void GoogleAccountPanel::setConnecting(bool connecting)
{
    m_connecting = connecting;
    refresh();
}

void GoogleAccountPanel::connectAccount()
{
    if (m_connecting) {
        return;
    }
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString clientId = m_clientId->text().trimmed();
    const QString clientSecret = m_clientSecret->text().trimmed();
    if (clientId.isEmpty() || clientSecret.isEmpty()) {
        m_message->showMessage(l10n.videzerExportGoogleCredentialsRequired(), false,
                               credentialsRequiredMs);
        return;
    }
    m_state.updateGoogleClientId(clientId);
    m_state.updateGoogleClientSecret(clientSecret);
    m_storedSecretText = m_clientSecret->text();
    setConnecting(true);
    // The token is stored even when the panel closed meanwhile: the station
    // state outlives it, and the account is connected then. Whatever fails,
    // however, ends the connecting state with a reason and stores nothing.
    [](AppState &state, QPointer<GoogleAccountPanel> panel, SignIn signIn, QString clientId,
       QString clientSecret) -> QCoro::Task<> {
        QString refreshToken;
        std::optional<QString> error;
        try {
            refreshToken = co_await signIn(std::move(clientId), std::move(clientSecret));
            if (refreshToken.isEmpty()) {
                error = QStringLiteral("The sign-in returned no refresh token.");
            }
        } catch (const ExportError &failure) {
            error = failure.message();
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
        } catch (...) {
            error = QString();
        }
        if (!error) {
            state.updateGoogleRefreshToken(refreshToken);
        }
        if (!panel) {
            co_return;
        }
        if (error) {
            if (error->trimmed().isEmpty()) {
                error = QStringLiteral("The sign-in failed without giving a reason.");
            }
            panel->m_message->showMessage(
                AppLocalizations::of(panel).videzerExportGoogleAuthFailed(*error), true,
                authFailedMs);
        }
        panel->setConnecting(false);
    }(m_state, this, m_signIn, clientId, clientSecret);
}
