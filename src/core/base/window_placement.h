#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// Where the main window was when it last closed: its normal (not maximised)
// geometry without the frame, and whether it was maximised.
struct WindowGeometry {
    QRect normal;
    bool maximized = false;

    bool operator==(const WindowGeometry &) const = default;

    // The stored form, "x,y,width,height,maximized|normal"; nothing for a text
    // that is not one (a damaged or foreign file).
    QString toText() const;
    static std::optional<WindowGeometry> fromText(const QString &text);
};

// Puts a window of the `wanted` geometry on the screens there are now, each given
// by the area that windows may take. The screen that shows most of it keeps it;
// when none shows any (its monitor is gone), the first screen (the primary) takes
// it. The size stays between `minimum` and that screen's area, and the window is
// moved the least that puts it whole on that screen. Without screens it stays.
QRect placeWindow(const QRect &wanted, const QList<QRect> &screens, QSize minimum);
