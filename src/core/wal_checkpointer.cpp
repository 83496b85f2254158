#include "core/wal_checkpointer.h"

#include <sqlite3.h>

#include <stdexcept>

WalCheckpointer::WalCheckpointer(sqlite3 *writer, const std::string &path, int pagesPerCheckpoint,
                                 int pagesInPlace)
    : m_writer(writer), m_pagesPerCheckpoint(pagesPerCheckpoint), m_pagesInPlace(pagesInPlace)
{
    const int rc = sqlite3_open_v2(path.c_str(), &m_connection,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string reason = m_connection ? sqlite3_errmsg(m_connection) : "out of memory";
        sqlite3_close(m_connection);
        throw std::runtime_error("cannot open a checkpoint connection: " + reason);
    }
    sqlite3_busy_timeout(m_connection, 5000);
    // A connection that has never read the file has not opened its log either,
    // and a checkpoint on it silently copies nothing.
    char *error = nullptr;
    if (sqlite3_exec(m_connection, "PRAGMA user_version", nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string reason = error ? error : sqlite3_errmsg(m_connection);
        sqlite3_free(error);
        sqlite3_close(m_connection);
        throw std::runtime_error("cannot read through the checkpoint connection: " + reason);
    }
    m_thread = std::thread([this] { run(); });
    // Replaces the automatic checkpoint, which is itself a commit hook.
    sqlite3_wal_hook(m_writer, &WalCheckpointer::onCommit, this);
}

WalCheckpointer::~WalCheckpointer()
{
    sqlite3_wal_hook(m_writer, nullptr, nullptr);
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    sqlite3_close(m_connection);
    // Back to SQLite's own checkpoints for whatever the writer still commits.
    sqlite3_wal_autocheckpoint(m_writer, m_pagesPerCheckpoint);
}

void WalCheckpointer::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_copied.wait(lock, [this] { return !m_requested && !m_copying; });
}

namespace {

// Pages a commit writes beyond those of its rows: tree pages split on the way,
// the free-page list, the schema page.
constexpr int kPagesBesideTheRows = 32;

} // namespace

bool WalCheckpointer::copyInPlaceDue(int pages) const
{
    return m_logPages.load(std::memory_order_relaxed) + pages + kPagesBesideTheRows >=
           m_pagesInPlace;
}

int WalCheckpointer::onCommit(void *self, sqlite3 *db, const char *schema, int pages)
{
    auto *checkpointer = static_cast<WalCheckpointer *>(self);
    checkpointer->m_logPages.store(pages, std::memory_order_relaxed);
    if (pages >= checkpointer->m_pagesInPlace) {
        std::unique_lock lock(checkpointer->m_mutex);
        // A copy under way makes this one fail as busy. The commit waits for it
        // only once the log has grown past twice the limit; until then a later
        // commit copies the rest, once the thread is done.
        if (checkpointer->m_copying && pages < 2 * checkpointer->m_pagesInPlace) {
            return SQLITE_OK;
        }
        checkpointer->m_copied.wait(lock, [checkpointer] { return !checkpointer->m_copying; });
        // The lock keeps the thread from starting another copy meanwhile.
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= checkpointer->m_pagesPerCheckpoint) {
        {
            const std::lock_guard lock(checkpointer->m_mutex);
            checkpointer->m_requested = true;
        }
        checkpointer->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_requested || m_stopping; });
        if (m_stopping) {
            return;
        }
        m_requested = false;
        m_copying = true;
        lock.unlock();
        // A failed or partial checkpoint is retried at a later commit; the log
        // only grows meanwhile, nothing is lost.
        sqlite3_wal_checkpoint_v2(m_connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr);
        lock.lock();
        m_copying = false;
        m_copied.notify_all();
    }
}
