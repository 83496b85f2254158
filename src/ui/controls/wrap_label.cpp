#include "ui/controls/wrap_label.h"

#include <QEvent>
#include <QHash>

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
    const int height = measure(width);
    m_heights[m_next] = {width, height};
    m_next = (m_next + 1) % cacheSize;
    return height;
}

namespace {

// What a label's height for a width depends on, apart from its style sheet.
struct MeasureKey {
    QString text;
    QFont font;
    int width;
    int format;
    bool wrap;
    int indent;
    int margin;
    int alignment;
    int direction;
    int frame;
    int left;
    int top;
    int right;
    int bottom;
    bool operator==(const MeasureKey &) const = default;
};

size_t qHash(const MeasureKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width, key.format, key.wrap, key.indent,
                      key.margin, key.alignment, key.direction, key.frame, key.left, key.top,
                      key.right, key.bottom);
}

} // namespace

int WrapLabel::measure(int width) const
{
    // A style sheet may change the box in ways the key does not see.
    if (testAttribute(Qt::WA_StyleSheet)) {
        return QLabel::heightForWidth(width);
    }
    static QHash<MeasureKey, int> shared;
    const QMargins margins = contentsMargins();
    MeasureKey key{text(),
                   font(),
                   width,
                   int(textFormat()),
                   wordWrap(),
                   indent(),
                   margin(),
                   int(alignment()),
                   int(layoutDirection()),
                   frameWidth(),
                   margins.left(),
                   margins.top(),
                   margins.right(),
                   margins.bottom()};
    auto found = shared.constFind(key);
    if (found == shared.constEnd()) {
        // Bounded: a long session of edited texts must not grow it for ever.
        if (shared.size() > 4096) {
            shared.clear();
        }
        found = shared.insert(std::move(key), QLabel::heightForWidth(width));
    }
    return *found;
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
