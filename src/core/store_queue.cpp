#include "core/store_queue.h"

#include "core/videzer_database.h"

#include <QSet>

#include <algorithm>

// The records touched by a set of changes, and whether a later change builds
// on one of them. Batch names compare without regard to case, as batches are
// found. Two scans in one batch conflict when they would have matched each
// other as duplicates, whatever their ids; scan ids are unique across batches.
class StoreQueue::Conflicts {
public:
    void add(const std::vector<Touch> &touched)
    {
        for (const Touch &touch : touched) {
            const QString batch = touch.name.toLower();
            switch (touch.kind) {
            case Touch::Kind::batch:
                m_batches.insert(batch);
                break;
            case Touch::Kind::scan:
                m_scanBatches.insert(batch);
                m_ids.insert(touch.id);
                m_values.insert(batch + QChar(0) + touch.value);
                if (touch.bytes) {
                    m_bytes.insert(batch.toUtf8() + '\0' + *touch.bytes);
                }
                break;
            default:
                m_records.insert(recordKey(touch));
                break;
            }
        }
    }

    bool any(const std::vector<Touch> &touched) const
    {
        return std::any_of(touched.cbegin(), touched.cend(), [this](const Touch &touch) {
            const QString batch = touch.name.toLower();
            switch (touch.kind) {
            case Touch::Kind::batch:
                return m_batches.contains(batch) || m_scanBatches.contains(batch);
            case Touch::Kind::scan:
                return m_batches.contains(batch) || m_ids.contains(touch.id) ||
                       m_values.contains(batch + QChar(0) + touch.value) ||
                       (touch.bytes && m_bytes.contains(batch.toUtf8() + '\0' + *touch.bytes));
            default:
                return m_records.contains(recordKey(touch));
            }
        });
    }

private:
    static QString recordKey(const Touch &touch)
    {
        return QString::number(static_cast<int>(touch.kind)) + QChar(0) + touch.name;
    }

    QSet<QString> m_batches;     // created, cleared or deleted
    QSet<QString> m_scanBatches; // holding a touched scan
    QSet<QString> m_ids;
    QSet<QString> m_values;
    QSet<QByteArray> m_bytes;
    QSet<QString> m_records;
};

StoreQueue::StoreQueue(VidezerDatabase &database, TakenBack takenBack)
    : m_takenBack(std::move(takenBack))
{
    // A zero timer fires once the loop has handled everything that is ready now,
    // so all changes of this pass go into one group. Unlike a posted call, it
    // does not signal the loop's wake-up descriptor, which costs a write and a
    // read of it for every group.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    QObject::connect(&m_flushTimer, &QTimer::timeout, [this] { sendGroup(); });
    // Posted, as completions run on the thread that owns this queue.
    m_writer = std::make_unique<DatabaseWriter>(database, [this] {
        QMetaObject::invokeMethod(
            &m_flushTimer, [this] { m_writer->deliverFinished(); }, Qt::QueuedConnection);
    });
}

StoreQueue::~StoreQueue()
{
    flush();
}

void StoreQueue::add(Change change)
{
    const bool hasWrite = static_cast<bool>(change.write);
    m_queue.push_back({m_next++, std::move(change), false, hasWrite});
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

bool StoreQueue::waitFor(const Touch &touch)
{
    Conflicts touched;
    touched.add({touch});
    const bool building = std::any_of(m_queue.cbegin(), m_queue.cend(), [&](const Queued &q) {
        return q.hasWrite && touched.any(q.change.touched);
    });
    if (building) {
        m_queue.push_back({m_next++, Change{"wait", 0, {touch}, {}, {}, {}}, false, false});
    }
    return building;
}

void StoreQueue::whenStored(quint64 mark, std::function<void(const Outcome &)> done)
{
    if (!unsettledIn(mark, m_next)) {
        done(std::nullopt);
        return;
    }
    m_waiters.push_back({mark, m_next, std::move(done), {}});
}

void StoreQueue::flush()
{
    m_flushTimer.stop();
    while (m_writer->busy() || hasUnsent()) {
        sendGroup();
        m_writer->waitIdle();
        m_writer->deliverFinished();
    }
    settleWaits();
    releaseWaiters();
}

bool StoreQueue::unsettledIn(quint64 first, quint64 end) const
{
    const auto it = std::lower_bound(m_queue.cbegin(), m_queue.cend(), first,
                                     [](const Queued &q, quint64 n) { return q.number < n; });
    return it != m_queue.cend() && it->number < end;
}

bool StoreQueue::hasUnsent() const
{
    return std::any_of(m_queue.cbegin(), m_queue.cend(),
                       [](const Queued &q) { return q.hasWrite && !q.sent; });
}

void StoreQueue::sendGroup()
{
    if (m_writer->busy()) {
        return; // the completion of the group in flight sends this one
    }
    std::vector<DatabaseWriter::Write> writes;
    for (Queued &queued : m_queue) {
        if (queued.hasWrite && !queued.sent) {
            queued.sent = true;
            writes.push_back(
                {queued.change.what, queued.change.pages, std::move(queued.change.write)});
        }
    }
    if (writes.empty()) {
        return;
    }
    m_writer->submit(
        std::move(writes),
        [this](const std::optional<DatabaseWriter::Failure> &failure) { groupDone(failure); });
}

void StoreQueue::groupDone(const std::optional<DatabaseWriter::Failure> &failure)
{
    std::vector<std::function<void()>> stored;
    if (failure) {
        takeBack(*failure);
    } else {
        while (!m_queue.empty() && m_queue.front().sent) {
            if (m_queue.front().change.stored) {
                stored.push_back(std::move(m_queue.front().change.stored));
            }
            m_queue.pop_front();
        }
        settleWaits();
    }
    // What gathered meanwhile goes to the disk before the waiters of this group
    // are released.
    sendGroup();
    for (const auto &action : stored) {
        action();
    }
    releaseWaiters();
}

void StoreQueue::takeBack(const DatabaseWriter::Failure &failure)
{
    Conflicts failed;
    std::vector<Queued> takenBack;
    std::deque<Queued> kept;
    for (Queued &queued : m_queue) {
        if (queued.sent || failed.any(queued.change.touched)) {
            failed.add(queued.change.touched);
            takenBack.push_back(std::move(queued));
        } else {
            kept.push_back(std::move(queued));
        }
    }
    m_queue.swap(kept);
    const QString reason = QString::fromStdString(failure.cause);
    for (Waiter &waiter : m_waiters) {
        const auto first =
            std::lower_bound(takenBack.cbegin(), takenBack.cend(), waiter.first,
                             [](const Queued &q, quint64 n) { return q.number < n; });
        if (first != takenBack.cend() && first->number < waiter.end && !waiter.failure) {
            waiter.failure = reason;
        }
    }
    for (auto it = takenBack.rbegin(); it != takenBack.rend(); ++it) {
        if (it->change.undo) {
            it->change.undo();
        }
    }
    if (m_takenBack) {
        m_takenBack(failure, takenBack.size());
    }
}

void StoreQueue::settleWaits()
{
    if (std::all_of(m_queue.cbegin(), m_queue.cend(), [](const Queued &q) { return q.hasWrite; })) {
        return;
    }
    Conflicts earlier;
    std::deque<Queued> kept;
    for (Queued &queued : m_queue) {
        if (queued.hasWrite) {
            earlier.add(queued.change.touched);
        } else if (!earlier.any(queued.change.touched)) {
            continue; // what it waited for is settled
        }
        kept.push_back(std::move(queued));
    }
    m_queue.swap(kept);
}

void StoreQueue::releaseWaiters()
{
    const auto waiting =
        std::stable_partition(m_waiters.begin(), m_waiters.end(), [this](const Waiter &waiter) {
            return unsettledIn(waiter.first, waiter.end);
        });
    std::vector<Waiter> ready(std::make_move_iterator(waiting),
                              std::make_move_iterator(m_waiters.end()));
    m_waiters.erase(waiting, m_waiters.end());
    for (const Waiter &waiter : ready) {
        waiter.done(waiter.failure);
    }
}
