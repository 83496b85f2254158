#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

// Look and text handling shared by the text controls.
namespace FieldStyle {

// A field of the given height, monospace when asked; its look is the text
// fields' look of the application style.
void apply(QWidget *field, int height, bool monospace);
// A caption in the dim text colour.
void caption(QLabel *label);
// A small bold section label, its letters spaced.
void overline(QLabel *label);
// Makes the label a column of `width`, widened only as far as its longest word
// needs (a long compound word of a translation is never cut).
void labelColumn(QLabel *label, int width);
// A text field accepts any length: a pasted text is stored whole.
void allowLongText(QLineEdit *field);
// Accepts only the characters 0 to 9 (typed or pasted) and asks for a numeric keyboard.
void digitsOnly(QLineEdit *field);

// Shows `text` unless the field already shows it, so a refresh while the user
// types keeps the text, the cursor and the selection.
void syncText(QLineEdit *field, const QString &text);
void syncText(QPlainTextEdit *field, const QString &text);

} // namespace FieldStyle
