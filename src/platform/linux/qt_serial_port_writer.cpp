#include "platform/linux/qt_serial_port_writer.h"

#include <QSerialPort>

namespace {

constexpr int writeTimeoutMs = 10000;

void writeNow(const QString &portName, qint32 baudRate, const QByteArray &bytes)
{
    QSerialPort port;
    port.setPortName(portName);
    // QSerialPort opens the device in raw mode (no echo, no line editing, no
    // translation of line ends).
    if (!port.open(QIODevice::WriteOnly)) {
        return;
    }
    if (!port.setBaudRate(baudRate) || !port.setDataBits(QSerialPort::Data8) ||
        !port.setParity(QSerialPort::NoParity) || !port.setStopBits(QSerialPort::OneStop) ||
        !port.setFlowControl(QSerialPort::NoFlowControl)) {
        return;
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = port.write(bytes.constData() + written, bytes.size() - written);
        if (n < 0) {
            return;
        }
        written += n;
    }
    while (port.bytesToWrite() > 0) {
        if (!port.waitForBytesWritten(writeTimeoutMs)) {
            return;
        }
    }
    port.flush();
}

} // namespace

QtSerialPortWriter::QtSerialPortWriter()
{
    m_pool.setMaxThreadCount(1);
}

QtSerialPortWriter::~QtSerialPortWriter()
{
    m_pool.waitForDone();
}

void QtSerialPortWriter::write(const QString &portName, qint32 baudRate, const QByteArray &bytes)
{
    if (portName.isEmpty()) {
        return;
    }
    m_pool.start([portName, baudRate, bytes] { writeNow(portName, baudRate, bytes); });
}

void QtSerialPortWriter::waitForWrites()
{
    m_pool.waitForDone();
}
