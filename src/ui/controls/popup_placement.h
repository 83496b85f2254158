#pragma once

#include <QRect>
#include <QSize>

// Where a popup of `wanted` size opens beside `anchor` (both in screen
// coordinates) within `available`: below the anchor when it fits there, else
// above it when it fits there, else on the side with more room, cut to that
// room. Horizontally it is centred on the anchor; the popup never leaves
// `available`, even for an anchor outside it.
QRect placePopupBeside(const QRect &anchor, const QSize &wanted, const QRect &available);
