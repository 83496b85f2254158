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

    // The look of a done save ("Saved") on a filled button, the same in both schemes.
    static QColor saved() { return QColor(0x2A, 0x9D, 0x8F); }

    // The message bar over the pages: neutral, error, and its action's text.
    static QColor notice() { return QColor(0x32, 0x32, 0x36); }
    static QColor noticeError() { return QColor(0xC6, 0x28, 0x28); }
    static QColor noticeAction() { return QColor(0x90, 0xCA, 0xF9); }

    // Text and icons of the rail that are not chosen, on the brand colour.
    static QColor railIdle() { return QColor(0xCC, 0xE5, 0xFF); }

    static bool isDark();

    // Text that reports success.
    static QColor success();
    // A warning's mark and frame, and the box it sits in.
    static QColor warning() { return QColor(0xE6, 0x8A, 0x00); }
    static QColor warningBg();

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
