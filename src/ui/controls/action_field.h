#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

// A text field of an action editor. Single-line: the label in a column on the
// left and a 34-high field on the right. Multi-line: the label above a field that
// grows with its text up to four lines and takes line breaks. The hint shows while
// the field is empty. Every edit by the user hands the complete text to `changed`.
class ActionField : public QWidget {
    Q_OBJECT

public:
    using Changed = std::function<void(const QString &)>;

    static constexpr int labelWidth = 140;
    static constexpr int fieldHeight = 34;
    static constexpr int maxLines = 4;

    struct Options {
        bool monospace = false;
        bool multiLine = false;
    };

    ActionField(const QString &label, const QString &text, const QString &hint, Options options,
                Changed changed, QWidget *parent = nullptr);

    QString text() const;
    // Shows `text` unless the field already holds it (keeps cursor and selection).
    void setText(const QString &text);
    void setHint(const QString &hint);
    void setLabelWidth(int width);
    // Hides what is typed, for passwords.
    void setMasked(bool masked);

    // The editing widget: a QLineEdit, or a QPlainTextEdit when multi-line.
    QWidget *input() const;

private:
    void fitHeight();

    QLabel *m_label;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_multi = nullptr;
    Changed m_changed;
    bool m_syncing = false;
};
