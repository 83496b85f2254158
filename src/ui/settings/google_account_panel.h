#pragma once

#include "export/google_sheets_exporter.h"

#include <QFrame>

#include <functional>

class AppState;
class BusySpinner;
class MessageBar;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class UrlOpener;

// The Google account of the Google Sheets export: a header with the connection
// state that expands to the OAuth client fields and the connect or disconnect
// button. The client id is stored as typed, the secret as typed once its
// editing ends (or the panel closes); the sign-in itself is
// GoogleSheetsExporter::authenticate.
class GoogleAccountPanel : public QFrame {
    Q_OBJECT

public:
    static constexpr int authFailedMs = 8000;
    static constexpr int credentialsRequiredMs = 4000;

    // Runs the sign-in with a client id and secret and answers the refresh token.
    using SignIn = std::function<QCoro::Task<QString>(QString, QString)>;

    // Signs in through GoogleSheetsExporter::authenticate.
    GoogleAccountPanel(AppState &state, UrlOpener *urlOpener, GoogleSheetsOptions options = {},
                       QWidget *parent = nullptr);
    GoogleAccountPanel(AppState &state, SignIn signIn, QWidget *parent = nullptr);
    ~GoogleAccountPanel() override;

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool isConnecting() const { return m_connecting; }

    QToolButton *header() const { return m_header; }
    QLabel *stateLabel() const { return m_stateText; }
    QLineEdit *clientIdField() const { return m_clientId; }
    QLineEdit *clientSecretField() const { return m_clientSecret; }
    QToolButton *secretToggle() const { return m_eye; }
    QPushButton *connectButton() const { return m_connect; }
    QPushButton *disconnectButton() const { return m_disconnect; }
    MessageBar *messageBar() const { return m_message; }

    // Runs the sign-in with the fields' trimmed texts, as the connect button does.
    void connectAccount();

private:
    void refresh();
    void setConnecting(bool connecting);
    void toggleSecret();
    // Stores the secret field's text unless it is what was stored last.
    void storeSecret();

    AppState &m_state;
    SignIn m_signIn;
    bool m_expanded = false;
    bool m_secretHidden = true;
    bool m_connecting = false;

    QToolButton *m_header;
    QLabel *m_stateIcon;
    QLabel *m_stateText;
    QLabel *m_chevron;
    QWidget *m_body;
    QLineEdit *m_clientId;
    QLineEdit *m_clientSecret;
    // The secret field's text when the secret was last stored from it.
    QString m_storedSecretText;
    QToolButton *m_eye;
    QPushButton *m_connect;
    BusySpinner *m_spinner;
    QPushButton *m_disconnect;
    MessageBar *m_message;
};
