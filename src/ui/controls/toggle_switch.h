#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a knob, blue when on. A click by the
// user toggles it and emits clicked(); setChecked from code emits only toggled().
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int trackWidth = 40;
    static constexpr int trackHeight = 22;

    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {trackWidth, trackHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
