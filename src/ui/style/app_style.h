#pragma once

#include <QPalette>
#include <QString>

class QDialog;
class QPainter;
class QRectF;
class QWidget;

// The look of the whole program in one place: a palette and a style sheet per
// theme, both built from the named colours of AppColors and applied to the
// application. Widgets say what they are through the dynamic property `role`
// (see setRole) and carry no colours of their own.
//
// Roles the application sheet knows:
//   buttons       primary, danger, saved, link, dangerLink, chip, chipOn (a QPushButton
//                 without a role is secondary); QToolButton: icon, fab (48 px round)
//   labels        title, caption, muted, faint, empty, note, small, overline, link, error,
//                 success, badge, token
//   containers    card, inset, well, sheet, header, footer, surface, clear, menuEntry
//   message bar   error (neutral without a role)
namespace AppStyle {

// The palette of the dark or the light theme.
QPalette palette(bool dark);

// The application style sheet of the theme whose palette is in force.
QString styleSheet();

// Puts the theme's palette and style sheet on the application; the first call
// also installs the program's style (Fusion with the check marks and radio
// dots of this program).
void apply(bool dark);

// Marks `widget` as `role` for the style sheet, restyling it when it is already
// shown; an empty role takes the mark off.
void setRole(QWidget *widget, const QString &role);

// Makes a small dialog a sheet over its window, as the settings are: no title
// bar, framed, in the dialog colour. Escape, Enter and focus work as in any
// dialog.
void makeSheet(QDialog *dialog);

// The check box of this program: a rounded square, filled with the brand colour
// and ticked while checked. Lists that paint their own rows draw it too.
void paintCheckBox(QPainter &painter, const QRectF &box, bool checked, bool enabled);

} // namespace AppStyle
