#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

// Two chips reading "true" and "false"; the chip equal to the value is filled
// blue. Pressing a chip hands true or false to `changed`.
class TogglePair : public QWidget {
    Q_OBJECT

public:
    using Changed = std::function<void(bool)>;

    TogglePair(bool value, Changed changed, QWidget *parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);
    QPushButton *chip(bool value) const { return value ? m_true : m_false; }

private:
    void restyle();

    QPushButton *m_true;
    QPushButton *m_false;
    bool m_value;
    Changed m_changed;
};
