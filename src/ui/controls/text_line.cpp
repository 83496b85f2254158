#include "ui/controls/text_line.h"

#include "ui/controls/field_style.h"

TextLine::TextLine(const QString &text, Changed changed, QWidget *parent)
    : QLineEdit(parent), m_changed(std::move(changed))
{
    FieldStyle::allowLongText(this);
    setText(text);
    setCursorPosition(0);
    connect(this, &QLineEdit::textEdited, this, [this](const QString &edited) {
        if (m_changed) {
            m_changed(edited);
        }
    });
}

void TextLine::syncText(const QString &text)
{
    FieldStyle::syncText(this, text);
}

InlineTextField::InlineTextField(const QString &text, const QString &hint, Changed changed,
                                 QWidget *parent)
    : TextLine(text, std::move(changed), parent)
{
    FieldStyle::apply(this, fieldHeight, true);
    setPlaceholderText(hint);
}

BareField::BareField(const QString &text, bool digitsOnly, Changed changed, QWidget *parent)
    : TextLine(text, std::move(changed), parent)
{
    FieldStyle::apply(this, fieldHeight, !digitsOnly);
    if (digitsOnly) {
        FieldStyle::digitsOnly(this);
    }
}

InlineField::InlineField(const QString &text, bool monospace, Changed changed, QWidget *parent)
    : TextLine(text, std::move(changed), parent)
{
    FieldStyle::apply(this, fieldHeight, monospace);
}
