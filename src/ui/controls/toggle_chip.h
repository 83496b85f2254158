#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

#include <functional>

// A pill-shaped chip with two looks: selected (accent fill, white bold text) or not
// (grey outline and text). The owner keeps the state; a tap only calls `onTap`.
// The look fades between the two states.
class ToggleChip : public QAbstractButton {
    Q_OBJECT

public:
    enum class Size { regular, compact };

    static constexpr int regularFadeMs = 150;
    static constexpr int compactFadeMs = 120;

    ToggleChip(const QString &label, bool selected, std::function<void()> onTap,
               Size size = Size::regular, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    // Fades to the new look while shown, unless `animated` is false.
    void setSelected(bool selected, bool animated = true);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    Size m_size;
    bool m_selected;
    // 0 shows the plain look, 1 the selected one.
    qreal m_shade;
    QVariantAnimation m_fade;
    std::function<void()> m_onTap;
};
