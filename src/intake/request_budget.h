#pragma once

#include <QHash>
#include <QtGlobal>

#include <list>

class HttpConnection;

// The memory that all connections together may hold for requests that are
// still arriving: the bytes read for a head or body not yet complete, and
// pipelined input not yet parsed. A connection asks before it reads; when the
// bound is reached, the partial requests that have waited longest for their
// next bytes are dropped to make room, so a flood of unfinished requests costs
// a bounded amount and a phone's fresh request still gets in.
class RequestBudget {
public:
    explicit RequestBudget(qint64 capacity) : m_capacity(capacity) {}
    RequestBudget(const RequestBudget &) = delete;
    RequestBudget &operator=(const RequestBudget &) = delete;

    void setCapacity(qint64 capacity) { m_capacity = capacity; }
    qint64 capacity() const { return m_capacity; }
    // Bytes held by all connections together.
    qint64 held() const { return m_held; }

    // `connection` is about to hold `bytes` more. Makes room by dropping other
    // partial requests, longest waiting first; false when no room can be made.
    bool take(HttpConnection &connection, qint64 bytes);
    // `connection` now holds only `bytes` (its request is complete and this
    // much pipelined input is left).
    void keepOnly(HttpConnection &connection, qint64 bytes);
    void release(HttpConnection &connection);

private:
    struct Hold {
        HttpConnection *connection;
        qint64 bytes;
    };
    using Holds = std::list<Hold>;

    HttpConnection *longestWaiting(const HttpConnection &except) const;

    qint64 m_capacity;
    qint64 m_held = 0;
    // Least recently grown first.
    Holds m_holds;
    QHash<const HttpConnection *, Holds::iterator> m_index;
    bool m_dropping = false;
};
