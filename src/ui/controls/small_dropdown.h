#pragma once

#include <QComboBox>
#include <QStringList>

#include <functional>

// A 34-high bordered drop-down over a list of values, each shown by its label.
// Choosing an entry hands its value to `changed`; an empty value is ignored.
// Setting the current value from code never calls `changed`.
class SmallDropdown : public QComboBox {
    Q_OBJECT

public:
    using Changed = std::function<void(const QString &)>;

    static constexpr int fieldHeight = 34;

    // `labels` runs parallel to `values`; a width of 0 lets the layout decide.
    SmallDropdown(const QString &current, const QStringList &values, const QStringList &labels,
                  Changed changed, int width = 0, QWidget *parent = nullptr);

    QString currentValue() const;
    // Shows the entry of `value`; a value not in the list shows nothing selected.
    void setCurrentValue(const QString &value);
    // Replaces the entries, keeping `current` selected when it is among them.
    void setChoices(const QStringList &values, const QStringList &labels, const QString &current);

protected:
    // The style sheet's drop-down part has no arrow of its own: draw a chevron.
    void paintEvent(QPaintEvent *event) override;

private:
    Changed m_changed;
};
