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
    m_sinceRefresh.start();
    m_refresh();
}

void RefreshCoalescer::schedule()
{
    if (m_timer.isActive() || !m_screen->isVisible()) {
        return;
    }
    // A zero delay still waits for the current burst of the loop turn to finish.
    const qint64 waited = m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : intervalMs;
    m_timer.start(static_cast<int>(std::max<qint64>(0, intervalMs - waited)));
}

bool RefreshCoalescer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_screen && event->type() == QEvent::Show && m_dirty) {
        schedule();
    }
    return QObject::eventFilter(watched, event);
}
