#include "ui/controls/popup_placement.h"

#include <algorithm>

QRect placePopupBeside(const QRect &anchor, const QSize &wanted, const QRect &available)
{
    const int below = available.bottom() - anchor.bottom();
    const int above = anchor.top() - available.top();
    const bool downwards = wanted.height() <= below || (wanted.height() > above && below >= above);
    const int room = std::clamp(downwards ? below : above, 0, available.height());
    const int height = std::min(wanted.height(), room > 0 ? room : available.height());
    const int width = std::min(wanted.width(), available.width());
    const int centredLeft = anchor.center().x() - width / 2;
    const int left = std::clamp(centredLeft, available.left(), available.right() + 1 - width);
    // An anchor scrolled off the screen still gets its popup on the screen.
    const int beside = downwards ? anchor.bottom() + 1 : anchor.top() - height;
    const int top = std::clamp(beside, available.top(), available.bottom() + 1 - height);
    return {left, top, width, height};
}
