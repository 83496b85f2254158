#pragma once

#include <QLabel>

#include <array>

// A word-wrapped label that remembers its height for the last few widths. Nested
// layouts ask every label of a flow for its height for a width over and over, and
// QLabel lays its text out again each time; the answers stay valid until the
// text, the font, the style or the margins change. Labels without a style sheet
// also share their answers: the hundreds of card titles of a large workflow hold
// a few texts at a few widths.
class WrapLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrapLabel(QWidget *parent = nullptr);
    explicit WrapLabel(const QString &text, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Entry {
        int width = -1;
        int height = 0;
    };
    static constexpr int cacheSize = 4;

    void forget() const;
    int measure(int width) const;

    // What the cached heights were measured with.
    mutable QString m_text;
    mutable Qt::TextFormat m_format = Qt::AutoText;
    mutable bool m_wrap = true;
    mutable int m_indent = 0;
    mutable int m_margin = 0;
    mutable std::array<Entry, cacheSize> m_heights;
    mutable int m_next = 0;
};
