/*
 * Gives the application its look in three layers: a Fusion-based style that draws check boxes and
 * radio buttons, a palette, and a style sheet whose colour names are filled in from AppColors.
 * AppStyle::apply() sets them in that order, and the order matters, because AppColors reads the
 * palette in force while the sheet is being built. Widgets pick their rules through a "role"
 * property, which setRole() changes and then has restyled.
 */
#include "ui/style/app_style.h"

#include "ui/style/app_colors.h"
#include "ui/style/icons.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The sheet names colours by role (`@surface`); styleSheet() puts in the
// colours of the theme in force. Longer names come first where one name starts
// another, so that `@brand` never eats the start of `@brandHover`.
const QString kSheet = uR"(
QToolTip { color: white; background: @tooltip; border: none; padding: 4px 6px; }

QPushButton { background: @cardBg; color: @onSurface; border: 1px solid @borderInput;
    border-radius: 6px; padding: 6px 14px; }
QPushButton:hover { border-color: @brand; }
QPushButton:pressed { background: @selectedBg; }
QPushButton:disabled { color: @onSurfaceMuted; border-color: @border; }
QPushButton:flat { background: transparent; border: none; }
QPushButton[role="primary"], QPushButton[role="danger"] { color: white; border: none;
    font-weight: 600; }
QPushButton[role="primary"] { background: @brand; }
QPushButton[role="primary"]:hover { background: @brandHover; }
#googleConnect { padding: 7px 30px; }
QPushButton[role="danger"] { background: @danger; }
QPushButton[role="danger"]:hover { background: @dangerHover; }
QPushButton[role="primary"]:disabled, QPushButton[role="danger"]:disabled {
    background: @cardBg; color: @onSurfaceMuted; }
QPushButton[role="dangerOutline"] { color: @danger; background: transparent;
    border: 1px solid @danger; font-weight: 600; }
QPushButton[role="dangerOutline"]:disabled { color: @onSurfaceFaint; border-color: @onSurfaceFaint; }
QPushButton[role="cardButton"] { background: @cardBg; border: 1px solid @borderCard;
    border-radius: 12px; padding: 0; }
QPushButton[role="cardButton"]:hover { border-color: @brand; }
QPushButton[role="segment"], QPushButton[role="segmentOn"] { padding: 0 16px; border-radius: 0;
    border: 1px solid @borderInput; background: @cardBg; color: @onSurface; }
QPushButton[role="segmentOn"] { border-color: @brand; background: @brand; color: white;
    font-weight: 600; }
QPushButton[edge="first"] { border-top-left-radius: 8px; border-bottom-left-radius: 8px; }
QPushButton[edge="last"] { border-top-right-radius: 8px; border-bottom-right-radius: 8px; }
QPushButton[role="saved"] { background: @saved; color: white; border: none; font-weight: 600; }
QPushButton[role="link"], QPushButton[role="dangerLink"] { background: transparent;
    color: @accentText; border: none; padding: 4px 6px; font-weight: 600; }
QPushButton[role="dangerLink"] { color: @danger; }
QPushButton[role="link"]:disabled, QPushButton[role="dangerLink"]:disabled {
    color: @onSurfaceMuted; }
QPushButton[role="chip"], QPushButton[role="chipOn"] { border-radius: 15px; padding: 0 14px; }
QPushButton[role="chip"] { background: transparent; color: @onSurfaceDim; }
QPushButton[role="chipOn"] { background: @brand; color: white; border-color: @brand; }
QPushButton[role="link"] { text-align: left; }
QPushButton[role="link"]::menu-indicator { image: none; width: 0; }

QToolButton[role="fab"] { background: @brand; border: none; border-radius: 24px; }
QToolButton[role="fab"]:hover { background: @brandHover; }
QToolButton[role="nav"], QToolButton[role="navOn"] { text-align: left; padding: 0 10px;
    border: none; border-radius: 8px; color: @onSurfaceSoft; background: transparent; }
QToolButton[role="navOn"] { color: @brand; background: @selectedBg; font-weight: 600; }
QToolButton[role="nav"]:hover { background: @selectedBg; }
QToolButton[role="menuButton"] { background: @cardBg; color: @onSurface;
    border: 1px solid @borderInput; border-radius: 6px; padding: 4px 10px; }
QToolButton[role="menuButton"]:hover { border-color: @brand; }
QToolButton[role="menuButton"]::menu-indicator { image: none; width: 0; }
QToolButton[role="icon"] { background: transparent; border: none; border-radius: 6px;
    padding: 2px; }
QToolButton[role="icon"]:hover { background: @selectedBg; }

QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox { background: @surface;
    color: @onSurface; border: 1px solid @borderInput; border-radius: 6px; padding: 0 6px;
    selection-background-color: @brand; selection-color: white; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus,
QComboBox:focus { border-color: @brand; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled,
QComboBox:disabled { background: @cardBg; color: @onSurfaceMuted; }
QComboBox QLineEdit, QAbstractSpinBox QLineEdit { border: none; background: transparent;
    padding: 0; }
QComboBox { padding: 0 8px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;
    width: 20px; border: none; }
QComboBox QAbstractItemView { background: @surface; color: @onSurface;
    border: 1px solid @borderInput; padding: 4px; outline: 0;
    selection-background-color: @selectedBg; selection-color: @onSurface; }

QMenu { background: @surface; color: @onSurface; border: 1px solid @borderInput; padding: 4px; }
QMenu::item { padding: 6px 20px 6px 12px; border-radius: 6px; background: transparent; }
QMenu::item:selected { background: @selectedBg; }
QMenu::item:disabled { color: @onSurfaceMuted; }
QMenu::separator { height: 1px; background: @border; margin: 4px 8px; }

QCheckBox, QRadioButton { color: @onSurface; spacing: 8px; }
QCheckBox:disabled, QRadioButton:disabled { color: @onSurfaceMuted; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle { background: @scrollHandle; border-radius: 3px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: @onSurfaceMuted; }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none;
    background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QProgressBar { border: none; background: @border; }
QProgressBar::chunk { background: @brand; }

QTabBar { background: transparent; }
QTabBar::tab { color: @onSurfaceMuted; background: transparent; border: none;
    border-bottom: 2px solid transparent; padding: 0px 6px 0px 12px; height: 41px;
    margin-right: 2px; }
QTabBar::tab:selected { color: @accentText; border-bottom: 2px solid @accentFg;
    font-weight: 600; }
QTabBar::tab:hover:!selected { color: @onSurfaceDim; }

QDialog, QMessageBox { background: @dialogBg; }
QDialog[role="sheet"] { border: 1px solid @borderInput; border-radius: 0; }

QLabel[role="pageTitle"] { color: @onSurface; font-size: 20px; font-weight: 700; }
QLabel[role="dialogTitle"] { color: @onSurface; font-size: 16px; font-weight: 700; }
QLabel[role="title"] { color: @onSurface; font-weight: 600; }
QLabel[role="caption"] { color: @onSurfaceDim; }
QLabel[role="fieldCaption"] { color: @onSurfaceDim; font-size: 11px; font-weight: 700; }
QLabel[role="label"] { color: @onSurfaceDim; font-weight: 600; }
QLabel[role="section"] { color: @onSurfaceDim; font-weight: 700; }
QLabel[role="muted"] { color: @onSurfaceMuted; }
QLabel[role="faint"] { color: @onSurfaceFaint; }
QLabel[role="fine"] { color: @onSurfaceFaint; font-size: 11px; }
QLabel[role="empty"] { color: @onSurfaceFaint; font-size: 15px; }
QLabel[role="note"] { color: @onSurfaceMuted; font-size: 12px; }
QLabel[role="small"] { color: @onSurfaceMuted; font-size: 11px; }
QLabel[role="overline"] { color: @onSurfaceMuted; font-size: 11px; font-weight: 700; }
QLabel[role="link"] { color: @accentText; }
QLabel[role="smallLink"] { color: @accentText; font-size: 11px; font-weight: 700; }
QLabel[role="error"] { color: @danger; }
QLabel[role="success"] { color: @success; }
QLabel[role="toast"] { color: white; background: @notice; border-radius: 8px;
    padding: 10px 14px; }
QLabel[role="errorBox"], QLabel[role="successBox"] { border-radius: 8px; padding: 10px 12px; }
QLabel[role="errorBox"] { color: @danger; background: @dangerTint; border: 1px solid @danger; }
QLabel[role="successBox"] { color: @success; background: @successTint; border: 1px solid @success; }
QLabel[role="badge"] { background: @countBadgeBg; color: @countBadgeText; border-radius: 9px;
    padding: 1px 8px; font-weight: 600; }
QLabel[role="kindBadge"] { background: @brandTint; color: @accentText; border-radius: 4px;
    font-size: 10px; font-weight: 700; }
QLabel[role="token"] { background: @tokenBadgeBg; color: @tokenText; border-radius: 4px;
    padding: 1px 5px; }

[role="card"] { background: @cardBg; border: 1px solid @borderCard; border-radius: 12px; }
[role="card"] QLabel { background: transparent; }
QLabel[role="iconTile"] { background: @brandTint; border-radius: 10px; }
[role="sheet"] { background: @dialogBg; border-radius: 14px; }
[role="innerCard"] { background: @surface; border: 1px solid @borderCard; border-radius: 10px; }
[role="banner"] { background: @brandTint; border-bottom: 1px solid @border; }
[role="outlined"] { border: 1px solid @borderCard; border-radius: 8px; }
[role="warningBox"] { background: @warningBg; border: 1px solid @warning; border-radius: 8px; }
[role="inset"] { background: @workflowCardBg; border: 1px solid @borderCard; border-radius: 8px; }
[role="well"] { background: @cardBg; border-radius: 8px; }
[role="header"] { border-bottom: 1px solid @border; }
[role="footer"] { border-top: 1px solid @border; }
[role="sidebar"] { border-right: 1px solid @border; }
[role="divider"] { background: @border; }
[role="row"], [role="rowOn"] { background: transparent; border-radius: 8px; }
[role="rowOn"] { background: @brandTint; }
[role="dropLine"] { background: @brand; }
[role="menuEntry"] { background: transparent; border-radius: 6px; }
[role="menuEntry"]:hover, [role="menuEntry"]:focus { background: @selectedBg; }
[role="surface"] { background: @surface; }
[role="clear"] { background: transparent; }

#messageBar { background: @notice; border-radius: 8px; }
#messageBar[role="error"] { background: @noticeError; }
#messageBar QLabel { color: white; }
#messageBar QPushButton { background: transparent; border: none; }
#messageAction { color: @noticeAction; font-weight: 700; padding: 4px 10px; }
#messageBar[role="error"] #messageAction { color: white; }

#shellPage { background: @brand; }
#railTitle { color: white; }
#railSubtitle { color: @railIdle; }
QToolButton[role="rail"], QToolButton[role="railOn"] { color: @railIdle; background: transparent;
    border: none; border-radius: 8px; padding-left: 10px; text-align: left; }
QToolButton[role="rail"]:hover { background: rgba(255, 255, 255, 20); }
QToolButton[role="railOn"] { color: white; font-weight: 600; }
#connectionCodeButton { color: white; background: rgba(255, 255, 255, 46); border: none;
    border-radius: 8px; padding: 8px 6px; font-weight: 600; font-size: 11px; }
#connectionCodeButton:hover { background: rgba(255, 255, 255, 70); }
#connectionCodeButton:disabled { color: rgba(255, 255, 255, 110);
    background: rgba(255, 255, 255, 20); }
#statusPanel { background: rgba(255, 255, 255, 30); border-radius: 8px; }
#railSettings { border: none; padding: 4px; border-radius: 6px; background: transparent; }
#railSettings:hover { background: rgba(255, 255, 255, 40); }

#diagnosticsPanel { background: @dialogBg; border: 1px solid @border; border-radius: 10px; }
#diagnosticsTitle { background: @brand; border-top-left-radius: 10px;
    border-top-right-radius: 10px; }
#diagnosticsTitle QLabel { color: white; }
#diagnosticsTitle QToolButton { background: transparent; border: none; border-radius: 4px; }
#diagnosticsTitle QToolButton:hover { background: rgba(255, 255, 255, 50); }
#diagnosticsCount { background: rgba(255, 255, 255, 64); border-radius: 8px; padding: 1px 6px;
    font-size: 10px; font-weight: bold; }
)"_s;

// Dividing the brightness by 1.15 takes the brand blue's strongest channel from 255 to about 222.
// The same step serves both themes, as the brand and danger colours it is used on do not change
// with them.
QColor hover(const QColor &color)
{
    return color.darker(115);
}

// A box of a message's colour, faint enough for the message to read on it.
QColor tint(QColor color)
{
    // 28 of 255 is about 11 percent opacity. The colour came in by value, so the caller's own
    // stays opaque. For the danger colour E53935 the sheet ends up with #1ce53935.
    color.setAlpha(28);
    return color;
}

// Pairs each colour name of the sheet with its value for the palette in force, so it must be
// called after the palette is set. A name that the sheet uses but this list lacks would stay in
// the sheet as plain text, which Qt cannot read as a colour. The order of the list is part of its
// meaning: a new name that starts with an existing one has to stand above it.
QList<std::pair<QString, QColor>> roles()
{
    // The brand colour laid thinly over the page: an icon's tile, a chosen row.
    QColor brandTint = AppColors::brand();
    // The dark theme takes about twice the opacity of the light one. Being translucent, the tint
    // lets whatever lies beneath a row, a banner or a tile show through.
    brandTint.setAlphaF(AppColors::isDark() ? 0.25 : 0.12);
    QColor handle = AppColors::onSurfaceFaint();
    // At rest the scroll bar's handle is translucent; the sheet's hover and pressed rules replace
    // it with the solid @onSurfaceMuted, so the handle stands out when it is used.
    handle.setAlphaF(0.7);
    return {
        {u"@brandHover"_s, hover(AppColors::brand())},
        {u"@brandTint"_s, brandTint},
        {u"@brand"_s, AppColors::brand()},
        {u"@dangerHover"_s, hover(AppColors::danger())},
        {u"@dangerTint"_s, tint(AppColors::danger())},
        {u"@danger"_s, AppColors::danger()},
        {u"@successTint"_s, tint(AppColors::success())},
        {u"@success"_s, AppColors::success()},
        {u"@saved"_s, AppColors::saved()},
        {u"@noticeError"_s, AppColors::noticeError()},
        {u"@noticeAction"_s, AppColors::noticeAction()},
        {u"@notice"_s, AppColors::notice()},
        {u"@tooltip"_s, AppColors::isDark() ? QColor(0x3A, 0x3A, 0x3C) : QColor(0x33, 0x33, 0x33)},
        {u"@warningBg"_s, AppColors::warningBg()},
        {u"@warning"_s, AppColors::warning()},
        {u"@surface"_s, AppColors::surface()},
        {u"@railIdle"_s, AppColors::railIdle()},
        {u"@onSurfaceDim"_s, AppColors::onSurfaceDim()},
        {u"@onSurfaceMuted"_s, AppColors::onSurfaceMuted()},
        {u"@onSurfaceFaint"_s, AppColors::onSurfaceFaint()},
        {u"@onSurfaceSoft"_s, AppColors::onSurfaceSoft()},
        {u"@onSurface"_s, AppColors::onSurface()},
        {u"@selectedBg"_s, AppColors::selectedBg()},
        {u"@borderInput"_s, AppColors::borderInput()},
        {u"@borderCard"_s, AppColors::borderCard()},
        {u"@border"_s, AppColors::border()},
        {u"@cardBg"_s, AppColors::cardBg()},
        {u"@dialogBg"_s, AppColors::dialogBg()},
        {u"@accentText"_s, AppColors::accentText()},
        {u"@accentFg"_s, AppColors::accentFg()},
        {u"@workflowCardBg"_s, AppColors::workflowCardBg()},
        {u"@countBadgeBg"_s, AppColors::countBadgeBg()},
        {u"@countBadgeText"_s, AppColors::countBadgeText()},
        {u"@tokenBadgeBg"_s, AppColors::tokenBadgeBg()},
        {u"@tokenText"_s, AppColors::tokenText()},
        {u"@scrollHandle"_s, handle},
    };
}

// Fusion, with the check box of the Scans page's selection and a radio dot that
// stands out in both themes.
class VidezerStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it is given and hands it everything that is
    // not overridden below.
    VidezerStyle() : QProxyStyle(QStyleFactory::create(u"Fusion"_s)) {}

    // Takes over only the two indicators and leaves all other primitives to Fusion. The sheet sets
    // just the colour and spacing of QCheckBox and QRadioButton; an ::indicator rule there would
    // have the sheet draw the boxes in place of this code.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) {
            // Half a pixel is taken off each side: a 16 pixel indicator at 0 becomes a box from
            // 0.5 to 15.5, 15 wide, with its centre at 8.
            const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            // A partly checked box, which Qt reports as State_NoChange, is drawn just like a
            // checked one.
            const bool on = option->state & (State_On | State_NoChange);
            const bool enabled = option->state & State_Enabled;
            // Both paint functions change the render hints, and the pen or brush along with them,
            // without putting them back, and the painter goes on to draw other things for the
            // caller.
            painter->save();
            if (element == PE_IndicatorCheckBox) {
                AppStyle::paintCheckBox(*painter, box, on, enabled);
            } else {
                paintRadio(*painter, box, on, enabled);
            }
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    // Width and height get the same number for both kinds of indicator, so the box is square and
    // the radio button a true circle. The sizes worked out in the paint functions follow from this
    // 16.
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight ||
            metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight) {
            return 16;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    // Draws a filled disc with a white dot when on, and a ring over the surface colour when off.
    // It leaves the painter's state changed, so the caller has to save and restore it.
    static void paintRadio(QPainter &painter, const QRectF &box, bool on, bool enabled)
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = enabled ? AppColors::brand() : AppColors::onSurfaceFaint();
        if (on) {
            // Without this the painter's current pen would add an outline to the disc and to the
            // dot.
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawEllipse(box);
            painter.setBrush(Qt::white);
            // For the usual box 15 wide the dot is 6 across, and starting it 3 left of and 3 above
            // the centre puts it exactly in the middle.
            const qreal dot = box.width() * 0.4;
            painter.drawEllipse(QRectF(box.center() - QPointF(dot / 2, dot / 2), QSizeF(dot, dot)));
        } else {
            painter.setPen(
                QPen(enabled ? AppColors::onSurfaceMuted() : AppColors::onSurfaceFaint(), 1.5));
            painter.setBrush(AppColors::surface());
            // The ring's pen is 1.5 wide and lies half on each side of the line. Moved in to run
            // from 1 to 15, its outer edge falls at 0.25 and stays inside the indicator's 16
            // pixels.
            painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
};

} // namespace

// Builds the palette for the theme asked for, whichever one is in force. It is worked out before
// the switch, when the themed AppColors accessors would still answer for the old theme; only
// brand(), the same in both, can be taken from there.
QPalette AppStyle::palette(bool dark)
{
    const QColor brand = AppColors::brand();
    // These four pairs repeat the values of AppColors::surface(), onSurface(), cardBg() and
    // onSurfaceMuted(). Change them together, or widgets coloured by the palette will differ from
    // those coloured by the sheet.
    const QColor window = dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xFF, 0xFF, 0xFF);
    const QColor text = dark ? QColor(0xF2, 0xF2, 0xF7) : QColor(0x1A, 0x1A, 0x1A);
    const QColor button = dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF2, 0xF2, 0xF7);
    const QColor muted = dark ? QColor(0x8E, 0x8E, 0x93) : QColor(0x88, 0x88, 0x88);
    QPalette p;
    // This colour is also the switch for the whole theme: AppColors::isDark() reads its lightness.
    // A dark window colour of lightness 128 or more would turn every themed colour light.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xFF, 0xFF, 0xFF));
    p.setColor(QPalette::AlternateBase, button);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, brand);
    p.setColor(QPalette::HighlightedText, Qt::white);
    // The same pair as AppColors::accentFg(), written out because that accessor follows the
    // palette still in force.
    p.setColor(QPalette::Link, dark ? QColor(0x90, 0xCA, 0xF9) : brand);
    // The same pair as @tooltip in roles(), so a tooltip looks alike whether the palette or the
    // sheet colours it.
    p.setColor(QPalette::ToolTipBase, dark ? QColor(0x3A, 0x3A, 0x3C) : QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Light, dark ? QColor(0x48, 0x48, 0x4A) : QColor(0xFF, 0xFF, 0xFF));
    p.setColor(QPalette::Mid, dark ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xD0, 0xD0, 0xD8));
    p.setColor(QPalette::Dark, dark ? QColor(0x11, 0x11, 0x12) : QColor(0xA0, 0xA0, 0xA8));
    // setColor() without a group writes all groups, the disabled one included. The muted text
    // therefore has to come after the calls above, which would otherwise overwrite it.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, muted);
    }
    return p;
}

// Fills in a copy of the template, which stays untouched for the other theme. The result belongs
// to the palette in force at the time of the call, and there is no parameter to ask for another.
QString AppStyle::styleSheet()
{
    QString sheet = kSheet;
    for (const auto &[name, color] : roles()) {
        // An opaque colour is written as #rrggbb and a translucent one as #aarrggbb, since the
        // short form would drop the alpha. Neither contains an @, so later rounds cannot change
        // what earlier ones put in. With @border handled before @borderInput, the light sheet
        // would hold the broken value #e0e0e8Input.
        sheet.replace(name, color.alpha() == 255 ? color.name() : color.name(QColor::HexArgb));
    }
    return sheet;
}

// Switches the whole application to one theme and can be called again at any time. It needs a
// running QApplication, as it sets the application's style, palette and sheet.
void AppStyle::apply(bool dark)
{
    // Once: the application's style is the style sheet's own once a sheet is set.
    static QPointer<QStyle> style;
    if (!style) {
        // The application takes ownership of the style. The QPointer turns null when the style is
        // deleted with its application, and a new one is then made for the next application in the
        // same process.
        style = new VidezerStyle;
        QApplication::setStyle(style);
    }
    // This must come before the sheet is built. On the first switch to dark, styleSheet() asks
    // AppColors for its colours, and only with the dark palette in place are the answers dark. The
    // other way round, the light colours would be kept as the dark sheet for the rest of the run.
    QApplication::setPalette(palette(dark));
    // Built once per theme: every widget is restyled when the sheet changes.
    static QString sheets[2];
    // Slot 0 keeps the light sheet and slot 1 the dark one. This relies on each theme having fixed
    // colours: a colour that changed while the program runs would not reach a sheet already built.
    QString &sheet = sheets[dark ? 1 : 0];
    if (sheet.isEmpty()) {
        sheet = styleSheet();
    }
    qApp->setStyleSheet(sheet);
}

// Changes which rules of the sheet apply to a widget, such as "primary" for a button or "card" for
// a box; an empty role takes them away. Qt does not match the rules again when a property changes,
// so setting the property directly on a widget already shown would leave the old look in place.
void AppStyle::setRole(QWidget *widget, const QString &role)
{
    // Setting an invalid QVariant removes a dynamic property altogether, so the widget no longer
    // matches any rule that asks for a role.
    const QVariant value = role.isEmpty() ? QVariant() : QVariant(role);
    // Leaves early when nothing changes, which spares the restyling of the whole subtree. A widget
    // without a role answers with an invalid QVariant, so clearing a role that was never set ends
    // here too.
    if (widget->property("role") == value) {
        return;
    }
    widget->setProperty("role", value);
    if (!widget->testAttribute(Qt::WA_WState_Polished)) {
        return; // matched when it is first polished
    }
    // Rules may name the role of an ancestor: restyle the children too.
    QList<QWidget *> widgets = widget->findChildren<QWidget *>();
    // findChildren() returns descendants at every depth but not the widget itself, which is put in
    // front. The depth matters for rules such as the one that makes labels inside a card
    // transparent: the labels keep their own role while their ancestor's changes.
    widgets.prepend(widget);
    for (QWidget *each : std::as_const(widgets)) {
        // Unpolishing drops what the style had worked out for the old role, polishing matches the
        // rules afresh, and update() asks for a repaint with the result.
        each->style()->unpolish(each);
        each->style()->polish(each);
        each->update();
    }
}

// Turns a dialog into a frameless panel with the border and background of the "sheet" role. Call
// it before the dialog is shown, because changing the flags of a visible window hides it.
void AppStyle::makeSheet(QDialog *dialog)
{
    // Square: a window's corners outside a rounding would show black where the
    // desktop does not blend windows.
    dialog->setWindowFlag(Qt::FramelessWindowHint);
    // Has the sheet's background and border painted even for a widget class that does not draw
    // them by itself.
    dialog->setAttribute(Qt::WA_StyledBackground);
    // Two rules match here: the general one for the role rounds the corners by 14 pixels, and the
    // one for QDialog sets the radius to 0. The second names the class as well, so it is the more
    // specific and wins.
    setRole(dialog, u"sheet"_s);
}

// Draws one check box into any rectangle, so that code painting its own boxes gets the same look
// as the style's. The caller saves and restores the painter, whose hint and, for an empty box, pen
// are left changed.
void AppStyle::paintCheckBox(QPainter &painter, const QRectF &box, bool checked, bool enabled)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    if (checked) {
        painter.fillPath(path, enabled ? AppColors::brand() : AppColors::onSurfaceFaint());
        // The tick leaves about 2 pixels free on each side. A box 15 wide gives a mark of 11, and
        // with the centre at 8 its left edge is 2.5, rounded to 3. The lower limit of 1 keeps the
        // size positive for boxes of 4 pixels or less.
        const int mark = std::max(1, qRound(box.width()) - 4);
        const QRect target(qRound(box.center().x() - mark / 2.0),
                           qRound(box.center().y() - mark / 2.0), mark, mark);
        painter.drawPixmap(target, Icons::pixmap(IconKind::check, Qt::white, mark));
    } else {
        // An empty box is filled with the surface colour first, so that it stands out from a card
        // or a tinted row behind it, and the outline is then drawn over the edge of the fill.
        painter.fillPath(path, AppColors::surface());
        painter.setPen(
            QPen(enabled ? AppColors::onSurfaceMuted() : AppColors::onSurfaceFaint(), 1.5));
        painter.drawPath(path);
    }
}
