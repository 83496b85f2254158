#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class TextLine;

// The label in a 160-wide column, then a 34-high monospace field. With
// digits-only the field accepts only 0 to 9 and asks for a numeric keyboard.
class LabeledField : public QWidget {
    Q_OBJECT

public:
    using Changed = std::function<void(const QString &)>;

    static constexpr int labelWidth = 160;
    static constexpr int fieldHeight = 34;

    LabeledField(const QString &label, const QString &text, bool digitsOnly, Changed changed,
                 QWidget *parent = nullptr);

    QString text() const;
    // Shows `text` unless the field already holds it (keeps cursor and selection).
    void setText(const QString &text);
    void setLabel(const QString &label);
    void setDigitsOnly(bool digitsOnly);
    TextLine *input() const { return m_field; }

private:
    QLabel *m_label;
    TextLine *m_field;
};
