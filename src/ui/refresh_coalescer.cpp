#include "ui/refresh_coalescer.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

RefreshCoalescer::RefreshCoalescer(QWidget *screen, std::function<void()> refresh)
    : QObject(screen), m_screen(screen), m_refresh(std::move(refresh))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_dirty && m_screen->isVisible()) {
            refreshNow();
        }
    });
    m_screen->installEventFilter(this);
}

void RefreshCoalescer::announce()
{
    m_dirty = true;
    schedule();
}

void RefreshCoalescer::refreshNow()
{
    m_timer.stop();
    m_dirty = false;
    QElapsedTimer took;
    took.start();
    m_refresh();
    m_lastDurationMs = took.elapsed();
    m_sinceRefresh.start();
}

void RefreshCoalescer::schedule()
{
    if (m_timer.isActive() || !m_screen->isVisible()) {
        return;
    }
    // A zero delay still waits for the current burst of the loop turn to finish. A
    // screen that takes long to refresh waits as long again, so that it never holds
    // the loop for more than half of the time while scans keep coming.
    const qint64 interval = std::max<qint64>(intervalMs, m_lastDurationMs);
    const qint64 waited = m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : interval;
    m_timer.start(static_cast<int>(std::max<qint64>(0, interval - waited)));
}

bool RefreshCoalescer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_screen && event->type() == QEvent::Show && m_dirty) {
        schedule();
    }
    return QObject::eventFilter(watched, event);
}
