#pragma once

#include <QWidget>

class AppState;
class QLineEdit;
class ToggleSwitch;

// The Connection tab: the HTTP port, the announced name override and Bluetooth.
class ConnectionTab : public QWidget {
    Q_OBJECT

public:
    ConnectionTab(AppState &state, QWidget *parent = nullptr);

    QLineEdit *portField() const { return m_port; }
    QLineEdit *nameOverrideField() const { return m_nameOverride; }
    ToggleSwitch *bluetoothSwitch() const { return m_bluetooth; }

private:
    AppState &m_state;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_nameOverride = nullptr;
    ToggleSwitch *m_bluetooth = nullptr;
};
