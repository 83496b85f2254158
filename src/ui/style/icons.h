#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The small pictograms of the screens, drawn from the FontAwesome font that the
// station installs; a missing font leaves the icons blank rather than failing.
enum class IconKind {
    qrScanner,
    analytics,
    bolt,
    devices,
    qrCode,
    gear,
    calendar,
    infinity,
    flame,
    timer,
    trend,
    phone,
    info,
    network,
    fingerprint,
    scanner,
    keyboard,
    plus,
    close,
    download,
    clearAll,
    copy,
    check,
    trash,
    link,
    call,
    email,
    sms,
    map,
    wifi,
    person,
    event,
    document,
    table,
    sheet,
    warning,
    arrowUp,
    arrowDown,
    textCursor,
    dragHandle,
    expandLess,
    expandMore,
    branch,
    thumbUp,
    thumbDown,
    upload,
    importExport,
    dropDown,
    compare,
    search,
    edit,
    send,
    volume,
    audioFile,
    bell,
    excel,
    database,
    globe,
    sitemap,
    terminal,
    plug,
    findInPage,
    bug,
    cross,
    visibility,
    visibilityOff,
};

namespace Icons {

QPixmap pixmap(IconKind kind, const QColor &color, int size);
QIcon icon(IconKind kind, const QColor &color, int size);

} // namespace Icons
