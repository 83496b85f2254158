#include "ui/controls/action_field.h"

#include "ui/controls/field_style.h"
#include "ui/controls/wrap_label.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

ActionField::ActionField(const QString &label, const QString &text, const QString &hint,
                         Options options, Changed changed, QWidget *parent)
    : QWidget(parent), m_label(new WrapLabel(label, this)), m_changed(std::move(changed))
{
    FieldStyle::caption(m_label);
    if (options.multiLine) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        m_multi = new QPlainTextEdit(this);
        FieldStyle::apply(m_multi, 0, options.monospace);
        m_multi->setPlaceholderText(hint);
        m_multi->setPlainText(text);
        m_multi->setTabChangesFocus(true);
        layout->addWidget(m_label);
        layout->addWidget(m_multi);
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            fitHeight();
            if (!m_syncing && m_changed) {
                m_changed(m_multi->toPlainText());
            }
        });
        fitHeight();
        return;
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    FieldStyle::labelColumn(m_label, labelWidth);
    m_line = new QLineEdit(this);
    FieldStyle::apply(m_line, fieldHeight, options.monospace);
    FieldStyle::allowLongText(m_line);
    setHint(hint);
    m_line->setText(text);
    m_line->setCursorPosition(0);
    layout->addWidget(m_label);
    layout->addWidget(m_line, 1);
    connect(m_line, &QLineEdit::textEdited, this, [this](const QString &edited) {
        if (m_changed) {
            m_changed(edited);
        }
    });
}

QString ActionField::text() const
{
    return m_line ? m_line->text() : m_multi->toPlainText();
}

void ActionField::setText(const QString &text)
{
    if (m_line) {
        FieldStyle::syncText(m_line, text);
        return;
    }
    m_syncing = true;
    FieldStyle::syncText(m_multi, text);
    m_syncing = false;
}

void ActionField::setHint(const QString &hint)
{
    if (m_line) {
        m_line->setPlaceholderText(hint);
        // A long hint (a translated one, say) may not fit the field.
        m_line->setToolTip(hint);
    } else {
        m_multi->setPlaceholderText(hint);
    }
}

void ActionField::setLabelWidth(int width)
{
    if (m_line) {
        FieldStyle::labelColumn(m_label, width);
    }
}

void ActionField::setMasked(bool masked)
{
    if (m_line) {
        m_line->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    }
}

QWidget *ActionField::input() const
{
    return m_line ? static_cast<QWidget *>(m_line) : m_multi;
}

void ActionField::fitHeight()
{
    // The plain-text layout measures the document in lines.
    const int lines =
        qBound(1, static_cast<int>(m_multi->document()->documentLayout()->documentSize().height()),
               maxLines);
    const QMargins margins = m_multi->contentsMargins();
    const int frame = 2 * static_cast<int>(m_multi->document()->documentMargin());
    m_multi->setFixedHeight(std::max(fieldHeight, lines * m_multi->fontMetrics().lineSpacing() +
                                                      frame + margins.top() + margins.bottom() +
                                                      4));
}
