#pragma once

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

// A message floating at the bottom of a page: a text, an optional action and a
// close mark. A message with a duration hides by itself after it; one without
// stays until its action or the close mark is pressed. Errors are shown on red.
class MessageBar : public QWidget {
    Q_OBJECT

public:
    explicit MessageBar(QWidget *parent);

    // `action` empty: no action button. `durationMs` 0: stays until dismissed.
    void showMessage(const QString &text, bool error, int durationMs, const QString &action = {});
    void dismiss();

    QString text() const;
    bool isError() const { return m_error; }
    QPushButton *actionButton() const { return m_action; }
    QPushButton *closeButton() const { return m_close; }
    const QTimer &hideTimer() const { return m_timer; }

    // Keeps the bar above whichever of `widgets` shows (buttons at the foot of
    // the page that stay needed while the bar shows); the others are forgotten.
    void keepAbove(const QList<QWidget *> &widgets);

    // Places the bar at the bottom centre of its parent, above what it keeps clear.
    // A bar added to its parent's layout is left where the layout puts it.
    void reposition();

signals:
    void actionTriggered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_text;
    QPushButton *m_action;
    QPushButton *m_close;
    QList<QPointer<QWidget>> m_keepClear;
    QTimer m_timer;
    bool m_error = false;
    bool m_shown = false;
};
