#include "intake/request_budget.h"

#include "core/diag_log.h"
#include "intake/http_connection.h"

bool RequestBudget::take(HttpConnection &connection, qint64 bytes)
{
    auto found = m_index.find(&connection);
    if (found == m_index.end()) {
        found = m_index.insert(&connection, m_holds.insert(m_holds.end(), {&connection, 0}));
    } else {
        // Fresh bytes make this the request that waited least.
        m_holds.splice(m_holds.end(), m_holds, *found);
    }
    while (m_held + bytes > m_capacity) {
        HttpConnection *waiting = longestWaiting(connection);
        if (!waiting) {
            return false;
        }
        if (!m_refusing) {
            m_refusing = true;
            DiagLog::instance().log(
                QStringLiteral("HTTP server: unfinished requests hold %1 KiB, the bound; the "
                               "longest waiting are refused")
                    .arg(m_held / 1024));
        }
        // Releases what it holds.
        waiting->refuseForRoom();
    }
    (*found)->bytes += bytes;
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
        m_refusing = false;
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
        m_refusing = false;
    }
}

HttpConnection *RequestBudget::longestWaiting(const HttpConnection &except) const
{
    for (const Hold &hold : m_holds) {
        if (hold.connection != &except && hold.connection->canBeRefusedForRoom()) {
            return hold.connection;
        }
    }
    return nullptr;
}
