#pragma once

#include "platform/serial_port_writer.h"

#include <QThreadPool>

// Serial writes through QtSerialPort on a worker thread of their own, one write
// after the other, so quickly following writes to a port are neither lost to
// the port's lock nor interleaved.
class QtSerialPortWriter final : public SerialPortWriter {
public:
    QtSerialPortWriter();
    ~QtSerialPortWriter() override;

    void write(const QString &portName, qint32 baudRate, const QByteArray &bytes) override;

    // Blocks until every queued write has finished (for shutdown and tests).
    void waitForWrites();

private:
    QThreadPool m_pool;
};
