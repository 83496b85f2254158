#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;

// A row of joined segments of which exactly one is chosen (filled blue). Choosing
// a segment hands its value to `changed`; setting the value from code does not.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    using Changed = std::function<void(const QString &)>;
    static constexpr int segmentHeight = 32;

    // `labels` and `toolTips` (optional) run parallel to `values`.
    SegmentedControl(const QStringList &values, const QStringList &labels, const QString &current,
                     Changed changed, const QStringList &toolTips = {}, QWidget *parent = nullptr);

    QString value() const { return m_value; }
    void setValue(const QString &value);
    QPushButton *segment(const QString &value) const;

private:
    void restyle();

    QStringList m_values;
    QList<QPushButton *> m_segments;
    QString m_value;
    Changed m_changed;
};
