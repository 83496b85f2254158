#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class ToggleSwitch;

// The title, under it the subtitle when there is one, and a switch on the right.
class SwitchRow : public QWidget {
    Q_OBJECT

public:
    using Changed = std::function<void(bool)>;

    SwitchRow(const QString &title, const QString &subtitle, bool value, Changed changed,
              QWidget *parent = nullptr);

    bool value() const;
    void setValue(bool value);
    ToggleSwitch *toggle() const { return m_switch; }

private:
    ToggleSwitch *m_switch;
    Changed m_changed;
};
