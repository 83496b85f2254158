/*
 * Answers each themed colour from a light and dark pair, chosen at the moment of the call by the
 * brightness of the application palette. Nothing is cached here, so a colour that a caller has
 * stored does not follow a theme switch and must be asked for again.
 */
#include "ui/style/app_colors.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// The pairs carry no alpha byte; fromRgb() ignores it and gives an opaque colour.
QColor pick(QRgb light, QRgb dark)
{
    return QColor::fromRgb(AppColors::isDark() ? dark : light);
}

} // namespace

bool AppColors::isDark()
{
    // Lightness runs from 0 to 255. The dark window colour of AppStyle::palette(), 1C1C1E, gives
    // 29 and the light one, white, gives 255, so both lie far from the limit.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// clang-format off
QColor AppColors::success() { return pick(0x2E7D32, 0x81C784); }
QColor AppColors::warningBg() { return pick(0xFFF6E5, 0x3A2E1A); }
QColor AppColors::surface() { return pick(0xFFFFFF, 0x1C1C1E); }
QColor AppColors::onSurface() { return pick(0x1A1A1A, 0xF2F2F7); }
QColor AppColors::onSurfaceSoft() { return pick(0x1A1A1A, 0xD1D1D6); }
QColor AppColors::onSurfaceDim() { return pick(0x444444, 0x8E8E93); }
// Equal to onSurfaceDim() in the dark theme; the two differ only in the light one.
QColor AppColors::onSurfaceMuted() { return pick(0x888888, 0x8E8E93); }
QColor AppColors::onSurfaceFaint() { return pick(0xBBBBBB, 0x7C7C80); }
QColor AppColors::onSurfaceVeryFaint() { return pick(0xCCCCCC, 0x636366); }
QColor AppColors::selectedBg() { return pick(0xE0E0E8, 0x3A3A3C); }
QColor AppColors::border() { return pick(0xE0E0E8, 0x3A3A3C); }
QColor AppColors::borderInput() { return pick(0xD0D0D8, 0x48484A); }
QColor AppColors::borderCard() { return pick(0xE4E4EC, 0x3A3A3C); }
QColor AppColors::borderTile() { return pick(0xEEEEF2, 0x3A3A3C); }
QColor AppColors::cardBg() { return pick(0xF2F2F7, 0x2C2C2E); }
QColor AppColors::dialogBg() { return pick(0xF2F2F5, 0x2A2A2C); }
QColor AppColors::workflowCardBg() { return pick(0xFAFAFD, 0x252528); }
QColor AppColors::workflowConnector() { return pick(0xD8D8E4, 0x48484A); }
QColor AppColors::countBadgeBg() { return pick(0xF0F0F5, 0x3A3A3C); }
QColor AppColors::countBadgeText() { return pick(0x666666, 0x8E8E93); }
QColor AppColors::tokenBadgeBg() { return pick(0xE8E8F4, 0x3A3A3C); }
QColor AppColors::tokenText() { return pick(0x0050CC, 0x8E8E93); }
QColor AppColors::accentFg() { return pick(0x0080FF, 0x90CAF9); }
QColor AppColors::accentText() { return pick(0x0080FF, 0xBBDEFB); }
QColor AppColors::thenBg() { return pick(0xF0FAF8, 0x1A2B28); }
QColor AppColors::elseBg() { return pick(0xFFF5F0, 0x2B1F1A); }
// clang-format on
