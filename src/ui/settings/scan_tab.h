#pragma once

#include <QHash>
#include <QWidget>

class AppState;
class SegmentedControl;
class ToggleSwitch;

// The Scan tab: the scanning switches, the display of separator characters and
// the action buttons offered per kind of scanned content.
class ScanTab : public QWidget {
    Q_OBJECT

public:
    // The kinds of scanned content with an action button, in the order shown.
    static const QStringList &scanActionKinds();

    ScanTab(AppState &state, QWidget *parent = nullptr);

    // The switch of a scanning setting ("batches", "duplicates", "remoteDeletion",
    // "recordActivity") or of an action kind ("url", ...).
    ToggleSwitch *toggle(const QString &name) const { return m_switches.value(name); }
    SegmentedControl *separatorControl() const { return m_separator; }

private:
    void refresh();

    AppState &m_state;
    QHash<QString, ToggleSwitch *> m_switches;
    SegmentedControl *m_separator = nullptr;
};
