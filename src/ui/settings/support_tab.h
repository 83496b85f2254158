#pragma once

#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class MakerServiceClient;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The Get Support tab: a subject, a description and the choice to send the recent
// diagnostic log with the request to the maker's service.
class SupportTab : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxSubject = 200;
    static constexpr int maxDescription = 4000;

    // `client` may be null: the form then says the station has no service address.
    // `logTail` answers the recent diagnostic log.
    SupportTab(MakerServiceClient *client, std::function<QString()> logTail,
               QWidget *parent = nullptr);

    QLineEdit *subjectField() const { return m_subject; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QCheckBox *includeLogs() const { return m_includeLogs; }
    QPushButton *sendButton() const { return m_send; }
    // The green box after a request with a ticket number, the red box after a failure.
    QLabel *confirmation() const { return m_confirmation; }
    QLabel *errorBox() const { return m_error; }
    bool isSending() const { return m_sending; }

    // Sends the form; the returned task ends when the answer has been shown.
    QCoro::Task<> send();

private:
    // The last change of the description: where it was and how much it added.
    struct Insertion {
        int position = 0;
        int added = 0;
    };

    void setSending(bool sending);
    // Takes `excess` characters out of a description past its limit.
    void refuseOverflow(int excess);

    QPointer<MakerServiceClient> m_client;
    std::function<QString()> m_logTail;
    QLineEdit *m_subject = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QLabel *m_counter = nullptr;
    QCheckBox *m_includeLogs = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_confirmation = nullptr;
    QLabel *m_error = nullptr;
    Insertion m_lastInsert;
    bool m_sending = false;
};
