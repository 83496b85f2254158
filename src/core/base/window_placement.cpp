#include "core/base/window_placement.h"

#include <QStringList>

#include <algorithm>

QString WindowGeometry::toText() const
{
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(normal.x())
        .arg(normal.y())
        .arg(normal.width())
        .arg(normal.height())
        .arg(maximized ? QStringLiteral("maximized") : QStringLiteral("normal"));
}

std::optional<WindowGeometry> WindowGeometry::fromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 5) {
        return std::nullopt;
    }
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    const QString state = parts[4].trimmed();
    if (numbers[2] <= 0 || numbers[3] <= 0 || (state != u"maximized" && state != u"normal")) {
        return std::nullopt;
    }
    return WindowGeometry{QRect(numbers[0], numbers[1], numbers[2], numbers[3]),
                          state == u"maximized"};
}

namespace {

qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

// The least move of `start` (of `length`) into [low, low + room).
int fitInto(int start, int length, int low, int room)
{
    return std::clamp(start, low, low + std::max(0, room - length));
}

} // namespace

QRect placeWindow(const QRect &wanted, const QList<QRect> &screens, QSize minimum)
{
    if (screens.isEmpty()) {
        return wanted;
    }
    QRect screen = screens.first();
    qint64 best = 0;
    for (const QRect &candidate : screens) {
        if (const qint64 shown = overlap(wanted, candidate); shown > best) {
            best = shown;
            screen = candidate;
        }
    }
    QRect window = wanted;
    window.setWidth(
        std::clamp(wanted.width(), std::min(minimum.width(), screen.width()), screen.width()));
    window.setHeight(
        std::clamp(wanted.height(), std::min(minimum.height(), screen.height()), screen.height()));
    window.moveTo(fitInto(window.x(), window.width(), screen.x(), screen.width()),
                  fitInto(window.y(), window.height(), screen.y(), screen.height()));
    return window;
}
