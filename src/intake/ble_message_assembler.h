#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <chrono>

// Joins the chunks that phones write to the scan characteristic into whole
// messages, one message in progress per device. Every chunk starts with a kind
// byte and the sender's 32-bit message id (big-endian); the first chunk of a
// message then gives the payload length:
//   0x01 | id | length | payload...   first chunk
//   0x02 | id | payload...            following chunks
// A message is complete when `length` payload bytes have arrived. Memory stays
// bounded whatever the phones write: a message is at most maxMessageBytes, all
// unfinished messages together at most maxBufferedBytes (the longest-idle are
// dropped first), and a message left unfinished for the idle time-out is dropped.
class BleMessageAssembler {
public:
    static constexpr qsizetype maxMessageBytes = 1024 * 1024;
    static constexpr qsizetype maxBufferedBytes = 8 * 1024 * 1024;
    static constexpr int maxPendingMessages = 256;
    static constexpr quint8 firstChunk = 0x01;
    static constexpr quint8 nextChunk = 0x02;
    static constexpr qsizetype firstHeaderSize = 9;
    static constexpr qsizetype nextHeaderSize = 5;

    struct Result {
        enum Kind {
            partial,  // accepted, more to come
            complete, // `payload` is the whole message
            tooLarge, // longer than maxMessageBytes; dropped
            badChunk, // not a chunk of a message in progress; dropped
        };
        Kind kind = partial;
        quint32 messageId = 0;
        QByteArray payload;
    };

    explicit BleMessageAssembler(std::chrono::milliseconds idleTimeout = std::chrono::seconds(30))
        : m_idleTimeout(idleTimeout)
    {
    }

    // One write of `device` at `nowMs` (a monotonic clock in milliseconds).
    Result write(const QString &device, const QByteArray &chunk, qint64 nowMs);
    // Drops the messages that have not grown for the idle time-out.
    void dropIdle(qint64 nowMs);
    // Drops what `device` had in progress (it disconnected).
    void dropDevice(const QString &device);

    qsizetype bufferedBytes() const { return m_buffered; }
    qsizetype pendingCount() const { return m_pending.size(); }

private:
    struct Pending {
        quint32 id = 0;
        qsizetype length = 0;
        QByteArray data;
        qint64 lastWriteMs = 0;
    };

    Result append(const QString &device, Pending &pending, QByteArrayView bytes);
    void drop(const QString &device);
    void evictFor(const QString &keep);

    std::chrono::milliseconds m_idleTimeout;
    QHash<QString, Pending> m_pending;
    qsizetype m_buffered = 0;
};
