#pragma once

#include "core/database_writer.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VidezerDatabase;

// The changes of AppState on their way to the file. Each change is one write,
// queued once memory holds the change; the writes queued in one pass of the
// event loop go to a DatabaseWriter as one group, one group at a time, and what
// is queued meanwhile forms the next group.
//
// A group is committed whole or not at all. When it fails, its changes are
// taken back out of memory through their undo, newest first, and so is every
// queued change that builds on one of them: one that touches the same record
// (the same scan, setting, device, the workflow list), a scan into a batch
// created, cleared or deleted by a failed change or the reverse, or a scan that
// a failed delete left out of the duplicate check. Memory then holds what the
// file holds. Changes that build on nothing failed stay queued.
class StoreQueue {
public:
    using Outcome = std::optional<QString>;

    // What a change touched.
    struct Touch {
        enum class Kind : quint8 {
            batch,
            scan,
            device,
            deviceWorkflows,
            workflows,
            exportConfigs,
            setting
        };
        Kind kind;
        QString name; // the batch of batch and scan touches; the key of the others
        // Of scan touches: the scan's id and the text and bytes it is matched by.
        QString id;
        QString value;
        std::optional<QByteArray> bytes;

        static Touch of(Kind kind, const QString &name) { return {kind, name, {}, {}, {}}; }
        static Touch scan(const QString &batch, const QString &id, const QString &value,
                          const std::optional<QByteArray> &bytes)
        {
            return {Kind::scan, batch, id, value, bytes};
        }
    };

    struct Change {
        const char *what; // names the write in the log ("store scan")
        int pages;        // see DatabaseWriter::Write
        std::vector<Touch> touched;
        std::function<void(VidezerDatabase &)> write;
        // Takes the change back out of memory; empty when nothing needs to go.
        std::function<void()> undo;
        // Runs once the change is in the file.
        std::function<void()> stored;
    };

    // Called after a failed group's changes and those built on them were taken
    // back (their undo has run), with the failure and how many were taken back.
    using TakenBack = std::function<void(const DatabaseWriter::Failure &failure, size_t count)>;

    StoreQueue(VidezerDatabase &database, TakenBack takenBack);
    // Commits what is queued.
    ~StoreQueue();
    StoreQueue(const StoreQueue &) = delete;
    StoreQueue &operator=(const StoreQueue &) = delete;

    // The number the next change gets.
    quint64 mark() const { return m_next; }
    void add(Change change);
    // Adds a change with nothing to write that builds on `touch`, when a change
    // not yet in the file touches it: it is settled together with that change,
    // or taken back with it. Answers whether one was added.
    bool waitFor(const Touch &touch);
    // See AppState::whenStored.
    void whenStored(quint64 mark, std::function<void(const Outcome &)> done);
    // Commits everything queued now and waits for it, then releases the waiters.
    void flush();

private:
    struct Queued {
        quint64 number;
        Change change;
        bool sent = false; // in the group being committed
        bool hasWrite = true;
    };
    struct Waiter {
        quint64 first;
        quint64 end; // one past the last change covered
        std::function<void(const Outcome &)> done;
        Outcome failure;
    };
    class Conflicts;

    bool unsettledIn(quint64 first, quint64 end) const;
    bool hasUnsent() const;
    // Hands the queued writes to the writer as one group unless a group is still
    // being committed; then releases the waiters whose changes are all settled.
    void sendGroup();
    void groupDone(const std::optional<DatabaseWriter::Failure> &failure);
    void takeBack(const DatabaseWriter::Failure &failure);
    // Settles the changes without a write that build on nothing unsettled.
    void settleWaits();
    void releaseWaiters();

    TakenBack m_takenBack;
    std::deque<Queued> m_queue; // unsettled changes, by number
    std::vector<Waiter> m_waiters;
    quint64 m_next = 1;
    QTimer m_flushTimer;
    std::unique_ptr<DatabaseWriter> m_writer;
};
