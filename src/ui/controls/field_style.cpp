#include "ui/controls/field_style.h"

#include "ui/style/app_style.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <limits>

void FieldStyle::apply(QWidget *field, int height, bool monospace)
{
    if (height > 0) {
        field->setFixedHeight(height);
    }
    if (monospace) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(field->font().pointSizeF());
        field->setFont(mono);
    }
}

void FieldStyle::caption(QLabel *label)
{
    AppStyle::setRole(label, QStringLiteral("caption"));
}

void FieldStyle::overline(QLabel *label)
{
    QFont spaced = label->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    label->setFont(spaced);
    AppStyle::setRole(label, QStringLiteral("overline"));
}

void FieldStyle::labelColumn(QLabel *label, int width)
{
    int widest = 0;
    const QFontMetrics metrics = label->fontMetrics();
    for (const QString &word : label->text().split(u' ', Qt::SkipEmptyParts)) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    label->setWordWrap(true);
    label->setFixedWidth(std::max(width, widest + 2));
}

void FieldStyle::allowLongText(QLineEdit *field)
{
    field->setMaxLength(std::numeric_limits<int>::max());
}

void FieldStyle::digitsOnly(QLineEdit *field)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    field->setValidator(new QRegularExpressionValidator(digits, field));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
}

void FieldStyle::syncText(QLineEdit *field, const QString &text)
{
    if (field->text() != text) {
        field->setText(text);
    }
}

void FieldStyle::syncText(QPlainTextEdit *field, const QString &text)
{
    if (field->toPlainText() != text) {
        field->setPlainText(text);
    }
}
