#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>

#include <unistd.h>

// What /proc tells about another process; header-only so tests and benchmarks
// share it.
namespace vzproc {

// Descriptors the process holds open right now.
inline qsizetype openDescriptorCount(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

// User plus system CPU time the process has used so far, in milliseconds.
inline qint64 cpuMilliseconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong(); // utime, stime
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// A listening TCP socket as /proc/.../net/tcp and tcp6 list it.
struct ListeningSocket {
    quint16 port = 0;
    qsizetype acceptQueue = 0; // connections completed but not accepted yet
    QByteArray inode;
};

// The listening sockets of a network namespace's tables under `netFolder`
// (/proc/net, or /proc/<pid>/net), IPv4 and IPv6 (a dual-stack socket is listed
// for IPv6 only).
inline QList<ListeningSocket> listeningSockets(const QString &netFolder)
{
    QList<ListeningSocket> sockets;
    for (const QLatin1String family : {QLatin1String("tcp"), QLatin1String("tcp6")}) {
        QFile table(netFolder + QLatin1Char('/') + family);
        if (!table.open(QIODevice::ReadOnly)) {
            continue;
        }
        table.readLine(); // column names
        while (!table.atEnd()) {
            const QList<QByteArray> fields = table.readLine().simplified().split(' ');
            // local address, state 0A (listening), "tx_queue:rx_queue", inode
            if (fields.size() > 9 && fields[3] == "0A") {
                sockets.append(
                    {static_cast<quint16>(
                         fields[1].mid(fields[1].lastIndexOf(':') + 1).toUInt(nullptr, 16)),
                     fields[4].mid(fields[4].indexOf(':') + 1).toLongLong(nullptr, 16), fields[9]});
            }
        }
    }
    return sockets;
}

// The TCP ports the process listens on.
inline QList<quint16> listeningPorts(qint64 pid)
{
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &name : fds.entryList(QDir::AllEntries | QDir::System)) {
        const QString target = QFileInfo(fds.filePath(name)).symLinkTarget();
        const qsizetype open = target.indexOf(QLatin1String("socket:["));
        if (open >= 0) {
            inodes.insert(target.mid(open + 8).chopped(1).toLatin1());
        }
    }
    QList<quint16> ports;
    for (const ListeningSocket &socket :
         listeningSockets(QStringLiteral("/proc/%1/net").arg(pid))) {
        if (inodes.contains(socket.inode)) {
            ports.append(socket.port);
        }
    }
    return ports;
}

// Connections the kernel has completed on a listening port that its program has
// not accepted yet.
inline qsizetype acceptQueueLength(quint16 port)
{
    qsizetype waiting = 0;
    for (const ListeningSocket &socket : listeningSockets(QStringLiteral("/proc/net"))) {
        if (socket.port == port) {
            waiting += socket.acceptQueue;
        }
    }
    return waiting;
}

} // namespace vzproc
