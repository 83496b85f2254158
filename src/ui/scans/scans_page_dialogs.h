#pragma once

#include <QDialog>

#include <optional>

class AppState;
class Clock;
class QLabel;
class QLineEdit;
class QPushButton;

// Shared frame of the page's dialogs: a bold title, then the body, then buttons
// at the right; the confirm button is filled (brand blue, or red for a
// destructive choice).
class ScansPageDialog : public QDialog {
    Q_OBJECT

public:
    explicit ScansPageDialog(QWidget *parent);

    QLabel *titleLabel() const { return m_title; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *dismissButton() const { return m_dismiss; }

protected:
    void setConfirm(const QString &text, bool destructive);
    void setDismiss(const QString &text);
    // A field with its message line below it, added to the body.
    QLineEdit *addField(const QString &label, bool monospace);
    QLabel *addMessageLine();
    void addBodyText(const QString &text);
    void addButtons();
    void showMessage(QLabel *line, const QString &text, bool error);

    QWidget *m_titleRow;

private:
    QLabel *m_title;
    QPushButton *m_confirm;
    QPushButton *m_dismiss;
    class QVBoxLayout *m_body;
};

// "New Batch": a name field; a refusal stays under the field.
class NewBatchDialog : public ScansPageDialog {
    Q_OBJECT

public:
    NewBatchDialog(AppState &state, QWidget *parent);

    QLineEdit *nameField() const { return m_name; }
    QLabel *errorLabel() const { return m_error; }
    // The name of the batch created; empty until then.
    QString created() const { return m_created; }

private:
    void create();

    AppState &m_state;
    QLineEdit *m_name;
    QLabel *m_error;
    QString m_created;
};

// A question before something is deleted for good.
class ConfirmDialog : public ScansPageDialog {
    Q_OBJECT

public:
    ConfirmDialog(const QString &title, const QString &body, const QString &confirm,
                  QWidget *parent);
};

// Types barcode values into a batch one after another; stays open until closed.
class ManualEntryDialog : public ScansPageDialog {
    Q_OBJECT

public:
    // `batchName` is absent when batches are switched off: the first batch is used.
    ManualEntryDialog(AppState &state, const Clock &clock, std::optional<QString> batchName,
                      QWidget *parent);

    QLineEdit *valueField() const { return m_value; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *closeMark() const { return m_closeMark; }

    // The device name of manual scans: the computer's host name.
    static QString deviceName(const QString &fallback);

private:
    void add();

    AppState &m_state;
    const Clock &m_clock;
    std::optional<QString> m_batchName;
    QLineEdit *m_value;
    QLabel *m_message;
    QPushButton *m_closeMark;
};
