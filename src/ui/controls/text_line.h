#pragma once

#include <QLineEdit>

#include <functional>

// A line field that hands every edit by the user to `changed` and takes texts
// from its owner without disturbing the user's typing. The base of the labelled,
// inline and bare fields.
class TextLine : public QLineEdit {
    Q_OBJECT

public:
    using Changed = std::function<void(const QString &)>;

    TextLine(const QString &text, Changed changed, QWidget *parent = nullptr);

    // Shows `text` unless the field already holds it (keeps cursor and selection).
    void syncText(const QString &text);

private:
    Changed m_changed;
};

// A 34-high monospace field without label that shows its hint while empty.
class InlineTextField : public TextLine {
    Q_OBJECT

public:
    static constexpr int fieldHeight = 34;

    InlineTextField(const QString &text, const QString &hint, Changed changed,
                    QWidget *parent = nullptr);
};

// A 30-high field without label; monospace unless digits-only.
class BareField : public TextLine {
    Q_OBJECT

public:
    static constexpr int fieldHeight = 30;

    BareField(const QString &text, bool digitsOnly, Changed changed, QWidget *parent = nullptr);
};

// A 32-high field without label on a white background.
class InlineField : public TextLine {
    Q_OBJECT

public:
    static constexpr int fieldHeight = 32;

    InlineField(const QString &text, bool monospace, Changed changed, QWidget *parent = nullptr);
};
