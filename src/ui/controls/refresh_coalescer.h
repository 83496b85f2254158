#pragma once

#include "core/base/clock.h"

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

// The single-shot timer a RefreshCoalescer waits on. The station uses a QTimer;
// tests fire it by hand.
class RefreshTimer {
public:
    virtual ~RefreshTimer() = default;
    virtual void start(qint64 delayMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    std::function<void()> onTimeout;
};

// Turns a stream of change announcements into at most one refresh of a screen per
// interval (50 ms, or the duration of the last refresh when that was longer). A screen that is not
// visible only remembers that it is out of date and refreshes when it is shown again.
class RefreshCoalescer : public QObject {
    Q_OBJECT

public:
    static constexpr int intervalMs = 50;

    // Without a timer a QTimer is used.
    RefreshCoalescer(QWidget *screen, std::function<void()> refresh,
                     const Clock &clock = Clock::system(),
                     std::unique_ptr<RefreshTimer> timer = nullptr);
    ~RefreshCoalescer() override;

    // Marks the screen out of date; the refresh follows on a later turn of the loop.
    void announce();
    // Refreshes now (first build, or a change the screen made itself).
    void refreshNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void schedule();
    qint64 nowMs() const;

    QWidget *m_screen;
    std::function<void()> m_refresh;
    const Clock &m_clock;
    std::unique_ptr<RefreshTimer> m_timer;
    qint64 m_lastRefreshMs = 0;
    qint64 m_lastDurationMs = 0;
    bool m_refreshed = false;
    bool m_dirty = false;
};
