#pragma once

#include "intake/network_identity.h"

#include <QByteArray>
#include <QDialog>
#include <QImage>

class QPushButton;

// Shows the connection code that phones scan to find the station: the QR code
// of the identity as JSON, with the same facts readable below it. Always drawn
// light, whatever the station's theme, so that the code scans well. When the
// identity is too large for a QR code, the dialog says so and lists the facts alone.
class ConnectionCodeDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int codeSize = 220;
    static constexpr int codeMargin = 10;
    // The host, addresses and port show up to this height, and scroll beyond it.
    static constexpr int maxInfoHeight = 200;

    ConnectionCodeDialog(const NetworkIdentity &identity, int port, bool bluetoothEnabled,
                         const QString &nameOverride, QWidget *parent = nullptr);

    QByteArray payload() const { return m_payload; }
    // Null when the payload does not fit in a QR code.
    QImage code() const { return m_code; }
    QPushButton *doneButton() const { return m_done; }

private:
    QWidget *buildInfoBox(const NetworkIdentity &identity, int port);

    QByteArray m_payload;
    QImage m_code;
    QPushButton *m_done = nullptr;
};
