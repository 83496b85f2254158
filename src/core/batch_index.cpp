#include "core/batch_index.h"

#include <QHashFunctions>

#include <algorithm>

namespace {

// Seeded like QHash, so values chosen to collide cannot slow the tables down.
template <typename Key> size_t hashOf(const Key &key)
{
    return qHash(key, QHashSeed::globalSeed());
}

} // namespace

// ---- PositionTable ------------------------------------------------------------

template <typename Matches> int BatchIndex::PositionTable::find(size_t hash, Matches matches) const
{
    bool repeated = false;
    return find(hash, matches, repeated);
}

template <typename Matches>
int BatchIndex::PositionTable::find(size_t hash, Matches matches, bool &repeated) const
{
    if (m_slots.empty()) {
        return -1;
    }
    const auto stored = static_cast<quint32>(hash);
    for (size_t i = home(stored);; i = next(i)) {
        const Slot &slot = m_slots[i];
        if (slot.position < 0) {
            return -1;
        }
        if (slot.hash == stored && matches(slot.position)) {
            repeated = slot.repeated;
            return slot.position;
        }
    }
}

template <typename Matches>
int BatchIndex::PositionTable::findOrInsert(size_t hash, int position, Matches matches)
{
    // At most three quarters full, so a probe always ends at an empty slot.
    if (static_cast<size_t>(m_size + 1) * 4 > m_slots.size() * 3) {
        grow(std::max<size_t>(16, m_slots.size() * 2));
    }
    const auto stored = static_cast<quint32>(hash);
    for (size_t i = home(stored);; i = next(i)) {
        Slot &slot = m_slots[i];
        if (slot.position < 0) {
            slot.hash = stored;
            slot.position = position;
            ++m_size;
            return -1;
        }
        if (slot.hash == stored && matches(slot.position)) {
            slot.repeated = 1;
            return slot.position;
        }
    }
}

bool BatchIndex::PositionTable::erase(size_t hash, int position)
{
    if (m_slots.empty()) {
        return true;
    }
    const auto stored = static_cast<quint32>(hash);
    size_t i = home(stored);
    for (;; i = next(i)) {
        if (m_slots[i].position < 0) {
            return true; // a later repeat of a key, not the slot's position
        }
        if (m_slots[i].position == position) {
            break;
        }
    }
    const bool alone = !m_slots[i].repeated;
    // Backward-shift deletion: later slots of the run move into the hole unless
    // their home lies cyclically after it, so no tombstones are needed.
    for (size_t j = next(i); m_slots[j].position >= 0; j = next(j)) {
        const size_t h = home(m_slots[j].hash);
        const bool staysAfterHole = i <= j ? (i < h && h <= j) : (i < h || h <= j);
        if (!staysAfterHole) {
            m_slots[i] = m_slots[j];
            i = j;
        }
    }
    m_slots[i] = Slot();
    --m_size;
    return alone;
}

void BatchIndex::PositionTable::renumber(const QList<int> &removed)
{
    for (Slot &slot : m_slots) {
        if (slot.position >= 0) {
            slot.position -= static_cast<int>(
                std::lower_bound(removed.begin(), removed.end(), slot.position) - removed.begin());
        }
    }
}

void BatchIndex::PositionTable::grow(size_t capacity)
{
    std::vector<Slot> old(capacity);
    old.swap(m_slots);
    for (const Slot &slot : old) {
        if (slot.position < 0) {
            continue;
        }
        size_t i = home(slot.hash);
        while (m_slots[i].position >= 0) {
            i = next(i);
        }
        m_slots[i] = slot;
    }
}

void BatchIndex::PositionTable::reserve(qsizetype count)
{
    const size_t capacity = std::max<size_t>(16, static_cast<size_t>(count) * 4 / 3 + 1);
    if (capacity > m_slots.size()) {
        grow(capacity);
    }
}

void BatchIndex::PositionTable::clear()
{
    m_slots = {};
    m_size = 0;
}

// ---- BatchIndex -----------------------------------------------------------------

void BatchIndex::index(const QList<ScanEntry> &scans, int position)
{
    const ScanEntry &scan = scans.at(position);
    const size_t valueHash = hashOf(scan.rawValue);
    const auto sameValue = [&](int other) { return scans.at(other).rawValue == scan.rawValue; };
    const int first = m_byValue.findOrInsert(valueHash, position, sameValue);
    if (first >= 0 && !scan.rawBytes && scans.at(first).rawBytes) {
        m_byValueNoBytes.findOrInsert(valueHash, position, sameValue);
    }
    if (scan.rawBytes) {
        // Only scans with bytes are in this table.
        m_byBytes.findOrInsert(hashOf(*scan.rawBytes), position, [&](int other) {
            return *scans.at(other).rawBytes == *scan.rawBytes;
        });
    }
    m_byId.findOrInsert(hashOf(scan.id), position,
                        [&](int other) { return scans.at(other).id == scan.id; });
}

void BatchIndex::appendLast(const QList<ScanEntry> &scans)
{
    index(scans, static_cast<int>(scans.size()) - 1);
}

void BatchIndex::rebuild(const QList<ScanEntry> &scans)
{
    clear();
    m_byValue.reserve(scans.size());
    m_byId.reserve(scans.size());
    for (int i = 0; i < scans.size(); ++i) {
        index(scans, i);
    }
}

void BatchIndex::removeScans(QList<ScanEntry> &scans, const QList<int> &positions)
{
    if (positions.isEmpty()) {
        return;
    }
    bool renumber = true;
    for (int position : positions) {
        const ScanEntry &scan = scans.at(position);
        const size_t valueHash = hashOf(scan.rawValue);
        renumber &= m_byValue.erase(valueHash, position);
        renumber &= m_byValueNoBytes.erase(valueHash, position);
        if (scan.rawBytes) {
            renumber &= m_byBytes.erase(hashOf(*scan.rawBytes), position);
        }
        renumber &= m_byId.erase(hashOf(scan.id), position);
    }

    qsizetype kept = 0;
    int next = 0;
    for (int i = 0; i < scans.size(); ++i) {
        if (next < positions.size() && positions.at(next) == i) {
            ++next;
            continue;
        }
        if (kept != i) {
            scans[kept] = std::move(scans[i]);
        }
        ++kept;
    }
    scans.resize(kept);

    if (!renumber) {
        // A later scan with the same key now comes first; only the list knows which.
        rebuild(scans);
        return;
    }
    m_byValue.renumber(positions);
    m_byValueNoBytes.renumber(positions);
    m_byBytes.renumber(positions);
    m_byId.renumber(positions);
}

void BatchIndex::clear()
{
    m_byValue.clear();
    m_byValueNoBytes.clear();
    m_byBytes.clear();
    m_byId.clear();
}

std::optional<int> BatchIndex::findFirst(const QList<ScanEntry> &scans, const QString &rawValue,
                                         const std::optional<QByteArray> &rawBytes) const
{
    const size_t valueHash = hashOf(rawValue);
    const auto sameValue = [&](int other) { return scans.at(other).rawValue == rawValue; };
    const int first = m_byValue.find(valueHash, sameValue);
    if (!rawBytes) {
        return first < 0 ? std::nullopt : std::optional(first);
    }
    // An incoming scan with bytes matches stored scans with bytes only by their
    // bytes; stored scans without bytes are matched by text.
    int best = -1;
    if (first >= 0) {
        best = scans.at(first).rawBytes ? m_byValueNoBytes.find(valueHash, sameValue) : first;
    }
    const int byBytes = m_byBytes.find(
        hashOf(*rawBytes), [&](int other) { return *scans.at(other).rawBytes == *rawBytes; });
    if (byBytes >= 0 && (best < 0 || byBytes < best)) {
        best = byBytes;
    }
    return best < 0 ? std::nullopt : std::optional(best);
}

bool BatchIndex::containsId(const QList<ScanEntry> &scans, const QString &id) const
{
    return m_byId.find(hashOf(id), [&](int other) { return scans.at(other).id == id; }) >= 0;
}

QList<int> BatchIndex::positionsOfId(const QList<ScanEntry> &scans, const QString &id) const
{
    bool repeated = false;
    const int first = m_byId.find(
        hashOf(id), [&](int other) { return scans.at(other).id == id; }, repeated);
    if (first < 0) {
        return {};
    }
    QList<int> positions{first};
    if (repeated) {
        for (int i = first + 1; i < scans.size(); ++i) {
            if (scans.at(i).id == id) {
                positions.append(i);
            }
        }
    }
    return positions;
}
