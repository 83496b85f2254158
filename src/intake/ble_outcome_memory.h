#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <chrono>
#include <deque>
#include <optional>

// Remembers what the station answered to each message of each phone, so that a
// message sent again (the phone missed the notification) gets the same answer
// without being stored or run through the workflows twice. A message is the
// same when the phone, its message id and its bytes are the same; the same id
// with other bytes is a new message. Memory stays bounded: an answer is kept
// for `keepFor`, and beyond `maxMessages` the oldest answers go first.
class BleOutcomeMemory {
public:
    static constexpr std::chrono::milliseconds defaultKeepFor = std::chrono::minutes(10);
    static constexpr qsizetype defaultMaxMessages = 8192;

    struct Seen {
        // False while the first copy is still being stored: its notification is
        // on its way and answers the resend too.
        bool answered = false;
        QByteArray notification;
    };

    explicit BleOutcomeMemory(qsizetype maxMessages = defaultMaxMessages,
                              std::chrono::milliseconds keepFor = defaultKeepFor)
        : m_maxMessages(maxMessages), m_keepFor(keepFor)
    {
    }

    // The earlier answer to this message of `device`, at `nowMs` (a monotonic
    // clock in milliseconds).
    std::optional<Seen> find(const QString &device, quint32 id, QByteArrayView payload,
                             qint64 nowMs);
    // A message whose answer is being decided (a stored scan waits for its commit).
    void begin(const QString &device, quint32 id, QByteArrayView payload, qint64 nowMs);
    // Its answer, kept for a resend.
    void settle(const QString &device, quint32 id, const QByteArray &notification);
    // Forgets it: the answer is one that a resend must not repeat (the write failed).
    void forget(const QString &device, quint32 id);

    qsizetype size() const { return m_entries.size(); }
    // Order records held, stale ones included.
    qsizetype recordCount() const { return std::ssize(m_order); }

private:
    struct Key {
        QString device;
        quint32 id = 0;
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.device, key.id);
        }
    };
    struct Entry {
        size_t digest = 0;
        qsizetype length = 0;
        qint64 sinceMs = 0;
        quint64 stamp = 0;
        Seen seen;
    };

    void trim(qint64 nowMs);

    qsizetype m_maxMessages;
    std::chrono::milliseconds m_keepFor;
    QHash<Key, Entry> m_entries;
    // Keys in the order they were remembered; a record whose stamp no longer
    // matches its entry is stale and skipped.
    std::deque<std::pair<Key, quint64>> m_order;
    quint64 m_nextStamp = 0;
};
