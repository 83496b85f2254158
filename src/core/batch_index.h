#pragma once

#include "core/base/scan_entry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// Answers "which is the first scan of this batch that matches an incoming
// value?" and "does this batch hold a scan with this id?" without walking the
// batch. Two scans match by their raw bytes when both have bytes, otherwise by
// their exact text.
//
// The index holds no copies of the keys: each table slot is a position in the
// batch's scan list plus the key's hash, and keys are compared against the scan
// at that position. That keeps it at a few bytes per scan, which matters for
// stores of a million scans. Every call therefore takes the batch's scan list,
// which must be the list the index describes. Appending is amortised O(1);
// removing scans renumbers the tables without touching any other scan, unless
// a removed scan was the first of several with its key: then the index is
// rebuilt from the list.
class BatchIndex {
public:
    // Indexes the last scan of `scans`, just appended.
    void appendLast(const QList<ScanEntry> &scans);
    // Indexes `scans` from scratch.
    void rebuild(const QList<ScanEntry> &scans);
    // Removes the scans at `positions` (ascending, distinct) from `scans` and
    // from the index.
    void removeScans(QList<ScanEntry> &scans, const QList<int> &positions);
    void clear();

    // Position of the first scan matching the incoming value, if any.
    std::optional<int> findFirst(const QList<ScanEntry> &scans, const QString &rawValue,
                                 const std::optional<QByteArray> &rawBytes) const;
    bool containsId(const QList<ScanEntry> &scans, const QString &id) const;
    // Positions of the scans with this id, ascending.
    QList<int> positionsOfId(const QList<ScanEntry> &scans, const QString &id) const;

private:
    // Open addressing with linear probing; a key maps to the first position
    // inserted for it.
    class PositionTable {
    public:
        template <typename Matches> int find(size_t hash, Matches matches) const;
        // Like find, and tells whether the key was inserted again later.
        template <typename Matches> int find(size_t hash, Matches matches, bool &repeated) const;
        // The position already held for the key, or -1 after inserting `position`.
        template <typename Matches> int findOrInsert(size_t hash, int position, Matches matches);
        void reserve(qsizetype count);
        void clear();
        // Erases the slot that holds `position` for its key, if any. False when
        // that key was also inserted for later positions, which the table does
        // not know.
        bool erase(size_t hash, int position);
        // Renumbers the slots as if the scans at `removed` (ascending) were
        // taken out of the list.
        void renumber(const QList<int> &removed);

    private:
        struct Slot {
            quint32 hash = 0;
            qint32 position : 31 = -1; // -1: empty; 2^30 scans would take ~190 GB
            quint32 repeated : 1 = 0;  // the key was inserted again for a later position
        };
        static_assert(sizeof(Slot) == 8);
        void grow(size_t capacity);
        // Maps the hash onto any table size by multiplication, so a table
        // reserved for a known count needs no power-of-two slack.
        size_t home(quint32 hash) const
        {
            return static_cast<size_t>((quint64(hash) * m_slots.size()) >> 32);
        }
        size_t next(size_t i) const { return i + 1 == m_slots.size() ? 0 : i + 1; }

        std::vector<Slot> m_slots;
        qsizetype m_size = 0;
    };

    void index(const QList<ScanEntry> &scans, int position);

    PositionTable m_byValue;        // text → first scan with it
    PositionTable m_byValueNoBytes; // text → first scan with it and without bytes, only where
                                    // the first scan with that text has bytes
    PositionTable m_byBytes;        // bytes → first scan with them
    PositionTable m_byId;           // id → first scan with it
};
