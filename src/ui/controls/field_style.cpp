#include "ui/controls/field_style.h"

#include "ui/style/app_colors.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <limits>

void FieldStyle::apply(QWidget *field, int height, bool monospace, bool plain)
{
    if (height > 0) {
        field->setFixedHeight(height);
    }
    if (monospace) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(field->font().pointSizeF());
        field->setFont(mono);
    }
    const QString background =
        plain && !AppColors::isDark() ? QStringLiteral("#FFFFFF") : AppColors::surface().name();
    field->setStyleSheet(
        QStringLiteral("%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 6px;"
                       " padding: 0 6px; } %1:focus { border-color: %5; }")
            .arg(QString::fromLatin1(field->metaObject()->className()), background,
                 AppColors::onSurface().name(), AppColors::borderInput().name(),
                 AppColors::brand().name()));
}

void FieldStyle::caption(QLabel *label)
{
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::onSurfaceDim().name()));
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
