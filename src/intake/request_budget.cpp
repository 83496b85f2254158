#include "intake/request_budget.h"

#include "core/diag_log.h"
#include "intake/http_connection.h"

bool RequestBudget::take(HttpConnection &connection, qint64 bytes)
{
    // The list's iterator, not the index's: dropping others changes the index.
    Holds::iterator hold;
    if (const auto found = m_index.constFind(&connection); found != m_index.constEnd()) {
        hold = *found;
        // Fresh bytes make this the request that waited least.
        m_holds.splice(m_holds.end(), m_holds, hold);
    } else {
        hold = m_holds.insert(m_holds.end(), {&connection, 0});
        m_index.insert(&connection, hold);
    }
    if (hold->bytes + bytes > m_capacity) {
        return false; // dropping others would not help
    }
    while (m_held + bytes > m_capacity) {
        HttpConnection *waiting = longestWaiting(connection);
        if (!waiting) {
            return false;
        }
        if (!m_dropping) {
            m_dropping = true;
            DiagLog::instance().log(
                QStringLiteral("HTTP server: unfinished requests hold %1 KiB, the bound; the "
                               "longest waiting are dropped")
                    .arg(m_held / 1024));
        }
        // At once and without an answer, which would cost memory again; its
        // client sees the connection closed and may send the request anew.
        waiting->abort();
    }
    hold->bytes += bytes;
    m_held += bytes;
    return true;
}

void RequestBudget::keepOnly(HttpConnection &connection, qint64 bytes)
{
    const auto found = m_index.constFind(&connection);
    if (found == m_index.constEnd()) {
        return;
    }
    if (bytes > 0) {
        m_held -= (*found)->bytes - bytes;
        (*found)->bytes = bytes;
    } else {
        release(connection);
    }
    if (m_held <= m_capacity / 2) {
        m_dropping = false;
    }
}

void RequestBudget::release(HttpConnection &connection)
{
    const auto found = m_index.constFind(&connection);
    if (found == m_index.constEnd()) {
        return;
    }
    m_held -= (*found)->bytes;
    m_holds.erase(*found);
    m_index.erase(found);
    if (m_held <= m_capacity / 2) {
        m_dropping = false;
    }
}

HttpConnection *RequestBudget::longestWaiting(const HttpConnection &except) const
{
    for (const Hold &hold : m_holds) {
        if (hold.connection != &except && hold.connection->canBeDroppedForRoom()) {
            return hold.connection;
        }
    }
    return nullptr;
}
