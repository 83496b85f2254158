#pragma once

#include "ui/icons.h"

#include <QMenu>
#include <QStringList>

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
