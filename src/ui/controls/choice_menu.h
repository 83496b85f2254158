#pragma once

#include "ui/style/icons.h"

#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPixmap;

// One row of a choice menu: an icon, a title and a grey subtitle, growing with a
// subtitle that wraps. Chosen by a click, or by Return or Space while it has the focus.
class ChoiceEntry : public QWidget {
public:
    ChoiceEntry(const QPixmap &icon, const QString &title, const QString &subtitle,
                std::function<void()> chosen, QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> m_chosen;
};

// A drop-down menu of choices, each drawn as an icon, a title and a grey subtitle.
// Choosing an entry closes the menu and emits its key.
class ChoiceMenu : public QMenu {
    Q_OBJECT

public:
    static constexpr int entryHeight = 48;
    static constexpr int menuWidth = 320;

    explicit ChoiceMenu(QWidget *parent = nullptr);

    void addChoice(const QString &key, IconKind icon, const QString &title,
                   const QString &subtitle);
    // The keys in menu order.
    QStringList keys() const { return m_keys; }
    // Chooses the entry of `key`, as a click on it does.
    void choose(const QString &key);

signals:
    void chosen(const QString &key);

private:
    QStringList m_keys;
};
