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
// nothing to do: waking the thread and being woken back costs more than it.
constexpr size_t kWritesCommittedHere = 8;
// Beyond this many pages a commit takes long enough by itself (a large delete)
// to be the thread's.
constexpr int kPagesCommittedHere = 64;

DatabaseWriter::Failure failureOf(const char *what, const std::exception &error)
{
    const auto *database = dynamic_cast<const DatabaseError *>(&error);
    return {what, error.what(), database ? database->cause() : std::string(error.what())};
}

} // namespace

bool DatabaseWriter::committedHere(const std::vector<Write> &writes) const
{
    if (writes.size() > kWritesCommittedHere) {
        return false;
    }
    int pages = 0;
    for (const Write &write : writes) {
        pages += write.pages;
    }
    return pages <= kPagesCommittedHere && !m_database.checkpointInPlaceDue(pages);
}

void DatabaseWriter::submit(std::vector<Write> writes, Completion completion)
{
    ++m_undelivered;
    Group group{std::move(writes), std::move(completion), {}};
    std::unique_lock lock(m_mutex);
    if (m_working || !m_queued.empty() || !committedHere(group.writes)) {
        m_queued.push_back(std::move(group));
        lock.unlock();
        m_wake.notify_one();
        return;
    }
    // Marked as working, so that waitIdle waits and the thread keeps off the
    // database meanwhile; the completion is delivered like any other.
    m_working = true;
    lock.unlock();
    const bool done = commit(group, false);
    lock.lock();
    m_working = false;
    if (!done) {
        // Another connection holds the write lock: the thread waits for it.
        m_queued.push_back(std::move(group));
        lock.unlock();
        m_wake.notify_one();
        return;
    }
    group.writes.clear();
    m_done.push_back(std::move(group));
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
            group.completion(group.failure);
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
        commit(group, true);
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

bool DatabaseWriter::commit(Group &group, bool waitForLock)
{
    try {
        if (waitForLock) {
            m_database.beginGroup();
        } else if (!m_database.beginGroupIfFree()) {
            return false;
        }
    } catch (const std::exception &e) {
        group.failure = failureOf("begin", e);
        return true;
    }
    for (const Write &pending : group.writes) {
        try {
            pending.write(m_database);
        } catch (const std::exception &e) {
            // Nothing of the group stays: what its other writes changed in
            // memory may build on this one.
            m_database.rollbackGroup();
            group.failure = failureOf(pending.what, e);
            return true;
        }
    }
    try {
        m_database.commitGroup();
    } catch (const std::exception &e) {
        m_database.rollbackGroup();
        group.failure = failureOf("commit", e);
    }
    return true;
}
