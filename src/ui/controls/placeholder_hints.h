#pragma once

#include <QFrame>
#include <QTimer>

class AppLocalizations;
class QToolButton;

// One placeholder: the token in a small monospace badge, a copy button and the
// description. The button puts the token on the clipboard exactly as shown, then
// for 1.5 seconds shows a check mark with the tooltip "Copied!" and ignores
// presses; otherwise its tooltip is the toolkit's standard "Copy".
class PlaceholderRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int copiedMs = 1500;

    PlaceholderRow(const QString &token, const QString &description, const QString &copiedTooltip,
                   QWidget *parent = nullptr);

    QString token() const { return m_token; }
    QToolButton *copyButton() const { return m_copy; }
    bool isShowingCopied() const { return m_copiedTimer.isActive(); }
    const QTimer &copiedTimer() const { return m_copiedTimer; }
    // Ends the copied look early; what the timer does when it runs out.
    void endCopied();

private:
    void copy();
    void showCopied(bool copied);

    QString m_token;
    QString m_copiedTooltip;
    QToolButton *m_copy;
    QTimer m_copiedTimer;
};

// A box titled "Placeholders:" with one row per template token: the five basic
// tokens, and with `extended` also those filled by earlier actions.
class PlaceholderHints : public QFrame {
    Q_OBJECT

public:
    struct Token {
        QString token;
        QString description;
    };

    // A title left empty gives "Placeholders:".
    PlaceholderHints(const AppLocalizations &l10n, bool extended, const QString &title = {},
                     QWidget *parent = nullptr);

    // The rows in order, with their descriptions in the language of `l10n`.
    static QList<Token> tokens(const AppLocalizations &l10n, bool extended);

    QList<PlaceholderRow *> rows() const { return m_rows; }

private:
    QList<PlaceholderRow *> m_rows;
};
