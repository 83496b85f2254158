#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

// Copies the write-ahead log back into the database file on a thread of its
// own. SQLite's automatic checkpoint runs inside the commit that fills the log,
// so every thousandth page a commit would wait for the copy and two disk
// flushes; here that commit only wakes the thread. Copies start later than
// SQLite's, as a page written again before its copy is copied once. A passive
// checkpoint never blocks the writer, and the writer starts the log afresh once
// everything in it has been copied. While commits never pause, the copy cannot
// catch up and the log keeps growing; past a hard limit the first commit that
// finds the thread idle copies the rest in place, as SQLite would have, and past
// twice that limit a commit waits for the thread to be done, so the log stays
// bounded. That costs the commit two disk flushes, so the limit is
// set high enough for bursts of scans to pass without reaching it.
class WalCheckpointer {
public:
    // Takes over checkpointing for `writer`, which must outlive this object.
    // Throws std::runtime_error when the second connection cannot be opened;
    // the writer then keeps SQLite's automatic checkpoint.
    WalCheckpointer(sqlite3 *writer, const std::string &path, int pagesPerCheckpoint = 3000,
                    int pagesInPlace = 10000);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // True when a commit that adds `pages` pages to the log may bring it to the
    // hard limit and copy it in place: the caller should make that commit where
    // a wait for the disk does no harm. Any thread may ask.
    bool copyInPlaceDue(int pages) const;

    // Returns once no copy is asked for or under way (for tests).
    void waitUntilIdle();

private:
    static int onCommit(void *self, sqlite3 *db, const char *schema, int pages);
    void run();

    sqlite3 *m_writer;
    sqlite3 *m_connection = nullptr;
    int m_pagesPerCheckpoint;
    int m_pagesInPlace;
    // Pages in the log after the last commit.
    std::atomic<int> m_logPages{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_copied;
    bool m_requested = false;
    bool m_copying = false;
    bool m_stopping = false;
    std::thread m_thread;
};
