#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a round thumb.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {34, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
