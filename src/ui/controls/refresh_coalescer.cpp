#include "ui/controls/refresh_coalescer.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

class QtRefreshTimer : public RefreshTimer {
public:
    QtRefreshTimer()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { onTimeout(); });
    }

    void start(qint64 delayMs) override { m_timer.start(static_cast<int>(delayMs)); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

RefreshCoalescer::RefreshCoalescer(QWidget *screen, std::function<void()> refresh,
                                   const Clock &clock, std::unique_ptr<RefreshTimer> timer)
    : QObject(screen), m_screen(screen), m_refresh(std::move(refresh)), m_clock(clock),
      m_timer(timer ? std::move(timer) : std::make_unique<QtRefreshTimer>())
{
    m_timer->onTimeout = [this] {
        if (m_dirty && m_screen->isVisible()) {
            refreshNow();
        }
    };
    m_screen->installEventFilter(this);
}

RefreshCoalescer::~RefreshCoalescer() = default;

void RefreshCoalescer::announce()
{
    m_dirty = true;
    schedule();
}

void RefreshCoalescer::refreshNow()
{
    m_timer->stop();
    m_dirty = false;
    const qint64 started = nowMs();
    m_refresh();
    m_lastRefreshMs = nowMs();
    m_lastDurationMs = std::max<qint64>(0, m_lastRefreshMs - started);
    m_refreshed = true;
}

void RefreshCoalescer::schedule()
{
    if (m_timer->isActive() || !m_screen->isVisible()) {
        return;
    }
    // A zero delay still waits for the current burst of the loop turn to finish. A
    // screen that takes long to refresh waits as long again, so that it never holds
    // the loop for more than half of the time while scans keep coming. The wait is
    // kept within one interval, so a clock set back does not stall the screen.
    const qint64 interval = std::max<qint64>(intervalMs, m_lastDurationMs);
    const qint64 waited =
        m_refreshed ? std::clamp<qint64>(nowMs() - m_lastRefreshMs, 0, interval) : interval;
    m_timer->start(interval - waited);
}

qint64 RefreshCoalescer::nowMs() const
{
    return m_clock.now().millisecondsSinceEpoch();
}

bool RefreshCoalescer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_screen && event->type() == QEvent::Show && m_dirty) {
        schedule();
    }
    return QObject::eventFilter(watched, event);
}
