#include "core/database_writer.h"

#include "core/videzer_database.h"

DatabaseWriter::DatabaseWriter(VidezerDatabase &database, std::function<void()> finished)
    : m_database(database), m_finished(std::move(finished))
{
    m_thread = std::thread([this] { run(); });
}

DatabaseWriter::~DatabaseWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

namespace {

// A group this small is committed on the submitting thread when the writer has
// nothing to do: waking the thread and being woken back costs more than it,
// unless the commit may copy the log into the file and wait for the disk.
constexpr size_t kWritesCommittedHere = 8;

} // namespace

void DatabaseWriter::submit(std::vector<Write> writes, Completion completion)
{
    ++m_undelivered;
    std::unique_lock lock(m_mutex);
    if (writes.size() > kWritesCommittedHere || m_working || !m_queued.empty() ||
        m_database.checkpointInPlaceDue()) {
        m_queued.push_back({std::move(writes), std::move(completion), {}});
        lock.unlock();
        m_wake.notify_one();
        return;
    }
    // Marked as working, so that waitIdle waits and the thread keeps off the
    // database meanwhile; the completion is delivered like any other.
    m_working = true;
    lock.unlock();
    Group group{std::move(writes), std::move(completion), {}};
    group.failures = commit(group.writes);
    group.writes.clear();
    lock.lock();
    m_done.push_back(std::move(group));
    m_working = false;
    m_idle.notify_all();
    lock.unlock();
    if (m_finished) {
        m_finished();
    }
}

void DatabaseWriter::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queued.empty() && !m_working; });
}

void DatabaseWriter::deliverFinished()
{
    std::deque<Group> done;
    {
        const std::lock_guard lock(m_mutex);
        done.swap(m_done);
    }
    for (Group &group : done) {
        --m_undelivered;
        if (group.completion) {
            group.completion(group.failures);
        }
    }
}

void DatabaseWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queued.empty(); });
        if (m_queued.empty()) {
            return; // stopping, with everything committed
        }
        Group group = std::move(m_queued.front());
        m_queued.pop_front();
        m_working = true;
        lock.unlock();
        group.failures = commit(group.writes);
        // The captured values are released here rather than on the owner's thread.
        group.writes.clear();
        lock.lock();
        m_done.push_back(std::move(group));
        m_working = false;
        if (m_queued.empty()) {
            m_idle.notify_all();
        }
        lock.unlock();
        if (m_finished) {
            m_finished();
        }
        lock.lock();
    }
}

std::vector<DatabaseWriter::Failure> DatabaseWriter::commit(std::vector<Write> &writes)
{
    std::vector<Failure> failures;
    // When no transaction can be opened, each write stands alone.
    bool grouped = true;
    try {
        m_database.beginGroup();
    } catch (const std::exception &) {
        grouped = false;
    }
    std::vector<const char *> inGroup; // written into the open transaction
    const auto failAll = [&](const char *reason) {
        for (const char *what : inGroup) {
            failures.push_back({what, reason});
        }
        inGroup.clear();
    };
    for (const Write &pending : writes) {
        try {
            pending.write(m_database);
            if (grouped) {
                inGroup.push_back(pending.what);
            }
        } catch (const std::exception &e) {
            failures.push_back({pending.what, e.what()});
            if (grouped && !m_database.inGroup()) {
                // SQLite ended the transaction on this error, and with it what
                // the group had written so far.
                failAll(e.what());
                try {
                    m_database.beginGroup();
                } catch (const std::exception &) {
                    grouped = false;
                }
            }
        }
    }
    if (grouped) {
        try {
            m_database.commitGroup();
        } catch (const std::exception &e) {
            m_database.rollbackGroup();
            failAll(e.what());
        }
    }
    return failures;
}
