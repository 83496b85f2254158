#pragma once

// What the screen benchmarks share: counting paints, and the median of a run.

#include "bench_median.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

// Counts the paint events a widget receives.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Runs the event loop until the watched widget painted again.
inline void waitForPaint(const PaintWatch &watch, int before)
{
    while (watch.paints == before) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}
