#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Turns a stream of change announcements into at most one refresh of a screen per
// interval (50 ms, or the duration of the last refresh when that was longer). A screen that is not
// visible only remembers that it is out of date and refreshes when it is shown again.
class RefreshCoalescer : public QObject {
    Q_OBJECT

public:
    static constexpr int intervalMs = 50;

    RefreshCoalescer(QWidget *screen, std::function<void()> refresh);

    // Marks the screen out of date; the refresh follows on a later turn of the loop.
    void announce();
    // Refreshes now (first build, or a change the screen made itself).
    void refreshNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void schedule();

    QWidget *m_screen;
    std::function<void()> m_refresh;
    QTimer m_timer;
    QElapsedTimer m_sinceRefresh;
    qint64 m_lastDurationMs = 0;
    bool m_dirty = false;
};
