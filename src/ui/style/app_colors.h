#pragma once

#include <QColor>

// Theme-dependent colours shared by every screen. Each accessor answers one colour
// for a dark scheme and another for a light one; the scheme is the brightness of
// the application palette in force, so a theme switch changes every answer at once.
class AppColors {
public:
    static QColor brand() { return QColor(0x00, 0x80, 0xFF); }
    // Destructive actions and errors, the same in both schemes.
    static QColor danger() { return QColor(0xE5, 0x39, 0x35); }

    static bool isDark();

    static QColor surface();
    static QColor onSurface();
    static QColor onSurfaceSoft();
    static QColor onSurfaceDim();
    static QColor onSurfaceMuted();
    static QColor onSurfaceFaint();
    static QColor onSurfaceVeryFaint();
    static QColor selectedBg();
    static QColor border();
    static QColor borderInput();
    static QColor borderCard();
    static QColor borderTile();
    static QColor cardBg();
    static QColor dialogBg();
    static QColor workflowCardBg();
    static QColor workflowConnector();
    static QColor countBadgeBg();
    static QColor countBadgeText();
    static QColor tokenBadgeBg();
    static QColor tokenText();
    static QColor accentFg();
    static QColor accentText();
    static QColor thenBg();
    static QColor elseBg();
};
