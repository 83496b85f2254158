#pragma once

#include <QWidget>

class QLabel;

// The 44-high bar at the top of a page: a title and an optional count badge.
class PageHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 44;

    explicit PageHeader(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    // Shows the badge with `text`; an empty text hides it.
    void setBadge(const QString &text);
    // Puts `widget` at the right end of the bar.
    void addTrailing(QWidget *widget);

    QLabel *titleLabel() const { return m_title; }
    QLabel *badgeLabel() const { return m_badge; }

private:
    QLabel *m_title;
    QLabel *m_badge;
};
