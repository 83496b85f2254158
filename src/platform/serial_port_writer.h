#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to a serial port set to a baud rate in raw mode (8N1, no flow
// control). Returns at once; failures are not reported.
class SerialPortWriter {
public:
    virtual ~SerialPortWriter() = default;

    virtual void write(const QString &portName, qint32 baudRate, const QByteArray &bytes) = 0;
};
