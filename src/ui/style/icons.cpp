/*
 * Turns an icon kind into a coloured picture by drawing a single character of text. The kind is
 * first looked up as a character code plus the font it belongs to, then that character is centred
 * on a transparent pixmap, which can be wrapped as a QIcon. Nothing is cached, so each call draws
 * anew and the colour is fixed in the result; after a theme change the icons have to be requested
 * again.
 */
#include "ui/style/icons.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>

namespace {

// The code is a single UTF-16 unit, because pixmap() builds the text from one QChar; a character
// above 0xFFFF would not fit.
struct Glyph {
    char16_t code;
    bool fromIconFont;
};

// Several kinds share a character on purpose of meaning, not of looks: qrScanner and qrCode both
// give 0xF029, close and cross both give 0xF00D. Changing one kind's code therefore leaves its
// twin as it was.
Glyph glyphOf(IconKind kind)
{
    switch (kind) {
    case IconKind::qrScanner:
        return {0xF029, true};
    case IconKind::analytics:
        return {0xF080, true};
    case IconKind::bolt:
        return {0xF0E7, true};
    case IconKind::devices:
        return {0xF10B, true};
    case IconKind::qrCode:
        return {0xF029, true};
    case IconKind::gear:
        return {0xF013, true};
    case IconKind::calendar:
        return {0xF073, true};
    // The one kind taken from the application's default font: U+221E is an ordinary Unicode
    // character, not a private code of the icon font.
    case IconKind::infinity:
        return {0x221E, false};
    case IconKind::flame:
        return {0xF06D, true};
    case IconKind::timer:
        return {0xF017, true};
    case IconKind::trend:
        return {0xF201, true};
    case IconKind::phone:
        return {0xF10B, true};
    case IconKind::info:
        return {0xF05A, true};
    case IconKind::network:
        return {0xF1EB, true};
    case IconKind::fingerprint:
        return {0xF2C1, true};
    case IconKind::scanner:
        return {0xF02A, true};
    case IconKind::keyboard:
        return {0xF11C, true};
    case IconKind::plus:
        return {0xF067, true};
    case IconKind::close:
        return {0xF00D, true};
    case IconKind::download:
        return {0xF019, true};
    case IconKind::clearAll:
        return {0xF12D, true};
    case IconKind::copy:
        return {0xF0C5, true};
    case IconKind::check:
        return {0xF00C, true};
    case IconKind::trash:
        return {0xF1F8, true};
    case IconKind::link:
        return {0xF0C1, true};
    case IconKind::call:
        return {0xF095, true};
    case IconKind::email:
        return {0xF0E0, true};
    case IconKind::sms:
        return {0xF075, true};
    case IconKind::map:
        return {0xF041, true};
    case IconKind::wifi:
        return {0xF1EB, true};
    case IconKind::person:
        return {0xF007, true};
    case IconKind::event:
        return {0xF073, true};
    case IconKind::document:
        return {0xF0F6, true};
    case IconKind::table:
        return {0xF0CE, true};
    case IconKind::sheet:
        return {0xF00A, true};
    case IconKind::warning:
        return {0xF071, true};
    case IconKind::dragHandle:
        return {0xF0C9, true};
    case IconKind::arrowUp:
        return {0xF062, true};
    case IconKind::arrowDown:
        return {0xF063, true};
    case IconKind::textCursor:
        return {0xF031, true};
    case IconKind::expandLess:
        return {0xF077, true};
    case IconKind::expandMore:
        return {0xF078, true};
    case IconKind::branch:
        return {0xF126, true};
    case IconKind::thumbUp:
        return {0xF164, true};
    case IconKind::thumbDown:
        return {0xF165, true};
    case IconKind::upload:
        return {0xF093, true};
    case IconKind::importExport:
        return {0xF0EC, true};
    case IconKind::dropDown:
        return {0xF0D7, true};
    case IconKind::compare:
        return {0xF0EC, true};
    case IconKind::search:
        return {0xF002, true};
    case IconKind::edit:
        return {0xF040, true};
    case IconKind::send:
        return {0xF1D8, true};
    case IconKind::volume:
        return {0xF028, true};
    case IconKind::audioFile:
        return {0xF1C7, true};
    case IconKind::bell:
        return {0xF0F3, true};
    case IconKind::excel:
        return {0xF1C3, true};
    case IconKind::database:
        return {0xF1C0, true};
    case IconKind::globe:
        return {0xF0AC, true};
    case IconKind::sitemap:
        return {0xF0E8, true};
    case IconKind::terminal:
        return {0xF120, true};
    case IconKind::plug:
        return {0xF1E6, true};
    case IconKind::findInPage:
        return {0xF00E, true};
    case IconKind::bug:
        return {0xF188, true};
    case IconKind::cross:
        return {0xF00D, true};
    case IconKind::visibility:
        return {0xF06E, true};
    case IconKind::visibilityOff:
        return {0xF070, true};
    }
    // Reached only by a value outside the enumeration, which draws a blank. The switch has no
    // default case, so compilers that check enum switches can report a newly added kind that has
    // no code yet.
    return {u' ', false};
}

} // namespace

QPixmap Icons::pixmap(IconKind kind, const QColor &color, int size)
{
    const Glyph glyph = glyphOf(kind);
    QFont font = glyph.fromIconFont ? QFont(QStringLiteral("FontAwesome")) : QFont();
    // Icon font characters are set at seven eighths of the box to leave a margin. The division is
    // in whole numbers: size 14 gives 12, size 20 gives 17, and size 1 would give 0, which QFont
    // does not accept.
    font.setPixelSize(glyph.fromIconFont ? size * 7 / 8 : size);
    if (!glyph.fromIconFont) {
        font.setBold(true);
    }
    // Always drawn at double density, so size 14 makes a 28 by 28 pixmap that still counts as 14
    // wide in layouts and in the drawing below.
    const int scale = 2;
    QPixmap result(size * scale, size * scale);
    result.setDevicePixelRatio(scale);
    // A new QPixmap starts with undefined contents, so it has to be cleared before the text goes
    // on.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(QChar(glyph.code)));
    painter.end();
    return result;
}

QIcon Icons::icon(IconKind kind, const QColor &color, int size)
{
    // The icon holds this one pixmap and QIcon does not enlarge pixmaps, so pass the size at which
    // it will be shown.
    return QIcon(pixmap(kind, color, size));
}
