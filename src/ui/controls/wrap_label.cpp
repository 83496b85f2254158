#include "ui/controls/wrap_label.h"

#include <QEvent>

WrapLabel::WrapLabel(QWidget *parent) : WrapLabel(QString(), parent) {}

WrapLabel::WrapLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setWordWrap(true);
}

void WrapLabel::forget() const
{
    m_heights.fill(Entry());
}

int WrapLabel::heightForWidth(int width) const
{
    // setText(), setIndent() and the like are not virtual and send no event, so
    // the cache checks what it was measured with on every question.
    const QString shown = text();
    if (shown != m_text || textFormat() != m_format || wordWrap() != m_wrap ||
        indent() != m_indent || margin() != m_margin) {
        forget();
        m_text = shown;
        m_format = textFormat();
        m_wrap = wordWrap();
        m_indent = indent();
        m_margin = margin();
    }
    for (const Entry &entry : m_heights) {
        if (entry.width == width) {
            return entry.height;
        }
    }
    const int height = QLabel::heightForWidth(width);
    m_heights[m_next] = {width, height};
    m_next = (m_next + 1) % cacheSize;
    return height;
}

void WrapLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        forget();
    }
    QLabel::changeEvent(event);
}

bool WrapLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ContentsRectChange) {
        forget();
    }
    return QLabel::event(event);
}
