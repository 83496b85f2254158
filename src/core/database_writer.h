#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class VidezerDatabase;

// Commits groups of writes on a thread of its own, so that the thread that makes
// the changes never waits for the disk, except for a small group submitted
// while the thread is idle, which the submitter commits at once when that
// cannot wait: not when another connection holds the file's write lock, and
// not when the commit may have to copy the log into the file. Groups are
// committed one after the other, in the order submitted, each as one
// transaction that is in the file whole or not at all. The owner learns that
// groups are done through `finished` (called on the thread that committed them;
// it should only post) and then runs their completions on its own thread with
// deliverFinished. While the writer works, nobody else may use the database;
// waitIdle makes it safe to again.
class DatabaseWriter {
public:
    struct Write {
        const char *what;
        // Pages of the file the write may change, counted generously: the
        // submitter commits a small group itself only when these pages cannot
        // bring the log to its in-place copy.
        int pages;
        std::function<void(VidezerDatabase &)> write;
    };
    // Why a group is not in the file.
    struct Failure {
        std::string what;   // the write that failed, or "begin" or "commit"
        std::string reason; // the full text, naming the file
        std::string cause;  // SQLite's reason alone ("database is locked")
    };
    // Called with nothing when the group is committed.
    using Completion = std::function<void(const std::optional<Failure> &failure)>;

    DatabaseWriter(VidezerDatabase &database, std::function<void()> finished);
    // Commits what was submitted, then stops the thread.
    ~DatabaseWriter();
    DatabaseWriter(const DatabaseWriter &) = delete;
    DatabaseWriter &operator=(const DatabaseWriter &) = delete;

    void submit(std::vector<Write> writes, Completion completion);
    // True from submit until the group's completion has run.
    bool busy() const { return m_undelivered > 0; }
    // Blocks until every submitted group is committed (or has failed).
    void waitIdle();
    // Runs the completions of the groups committed so far, in order.
    void deliverFinished();

private:
    struct Group {
        std::vector<Write> writes;
        Completion completion;
        std::optional<Failure> failure;
    };

    void run();
    // Commits the group and sets its failure, if any. Without `waitForLock` it
    // writes only when the file's write lock is free now and otherwise answers
    // false, with nothing written.
    bool commit(Group &group, bool waitForLock);
    bool committedHere(const std::vector<Write> &writes) const;

    VidezerDatabase &m_database;
    std::function<void()> m_finished;
    int m_undelivered = 0; // owner's thread only
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Group> m_queued;
    std::deque<Group> m_done;
    bool m_working = false;
    bool m_stopping = false;
    std::thread m_thread;
};
