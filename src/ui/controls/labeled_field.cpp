#include "ui/controls/labeled_field.h"

#include "ui/controls/field_style.h"
#include "ui/controls/text_line.h"
#include "ui/controls/wrap_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QValidator>

LabeledField::LabeledField(const QString &label, const QString &text, bool digitsOnly,
                           Changed changed, QWidget *parent)
    : QWidget(parent), m_label(new WrapLabel(label, this)),
      m_field(new TextLine(text, std::move(changed), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    FieldStyle::caption(m_label);
    m_label->setWordWrap(true);
    FieldStyle::labelColumn(m_label, labelWidth);
    FieldStyle::apply(m_field, fieldHeight, true);
    setDigitsOnly(digitsOnly);
    layout->addWidget(m_label);
    layout->addWidget(m_field, 1);
}

QString LabeledField::text() const
{
    return m_field->text();
}

void LabeledField::setText(const QString &text)
{
    m_field->syncText(text);
}

void LabeledField::setLabel(const QString &label)
{
    if (m_label->text() != label) {
        m_label->setText(label);
        FieldStyle::labelColumn(m_label, labelWidth);
    }
}

void LabeledField::setDigitsOnly(bool digitsOnly)
{
    if (digitsOnly == (m_field->validator() != nullptr)) {
        return;
    }
    if (digitsOnly) {
        FieldStyle::digitsOnly(m_field);
    } else {
        delete m_field->validator();
        m_field->setValidator(nullptr);
        m_field->setInputMethodHints(Qt::ImhNone);
    }
}
