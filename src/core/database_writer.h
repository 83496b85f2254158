#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class VidezerDatabase;

// Commits groups of writes on a thread of its own, so that the thread that makes
// the changes never waits for the disk, except for a small group submitted
// while the thread is idle, which is committed at once by the submitter (unless
// that commit may have to copy the log into the file). Groups
// are committed one after the other, in the order submitted, each as one
// transaction. The owner learns that groups are done through `finished` (called
// on the thread that committed them; it should only post) and then runs their
// completions on its own thread with deliverFinished. While the writer works,
// nobody else may use the database; waitIdle makes it safe to again.
class DatabaseWriter {
public:
    struct Write {
        const char *what;
        std::function<void(VidezerDatabase &)> write;
    };
    // A write that is not in the file, and why.
    struct Failure {
        const char *what;
        std::string reason;
    };
    using Completion = std::function<void(const std::vector<Failure> &failures)>;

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
        std::vector<Failure> failures;
    };

    void run();
    std::vector<Failure> commit(std::vector<Write> &writes);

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
