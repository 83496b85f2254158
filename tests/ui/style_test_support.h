#pragma once

#include "ui/style/app_style.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>

namespace uitest {

// The program's look put on the application for one test, taken off again after.
class AppliedStyle {
public:
    explicit AppliedStyle(bool dark = false) : m_palette(QApplication::palette())
    {
        AppStyle::apply(dark);
    }
    ~AppliedStyle()
    {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(m_palette);
    }
    AppliedStyle(const AppliedStyle &) = delete;
    AppliedStyle &operator=(const AppliedStyle &) = delete;

private:
    QPalette m_palette;
};

// The colour a user sees at `point` of the widget, as it draws itself now.
inline QColor seenAt(QWidget *widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}

// The colour left of the middle of a button, inside its rounded edge: its fill.
inline QColor fillOf(QWidget *widget)
{
    return seenAt(widget, QPoint(4, widget->height() / 2));
}

} // namespace uitest
