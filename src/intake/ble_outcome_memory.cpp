/*
 * Keeps answers in a hash and their age in a queue of stamped records. begin() gives an entry a
 * fresh stamp, so earlier records of the same key turn stale in place instead of being searched
 * for; settle() fills in the answer, and trim() walks the queue from its oldest end. `nowMs` must
 * not run backwards, as trim() stops at the first live record that may stay.
 */
#include "intake/ble_outcome_memory.h"

#include <algorithm>

std::optional<BleOutcomeMemory::Seen> BleOutcomeMemory::find(const QString &device, quint32 id,
                                                             QByteArrayView payload, qint64 nowMs)
{
    trim(nowMs);
    const auto it = m_entries.constFind(Key{device, id});
    // A digest and a length stand in for the payload, which is not stored.
    if (it == m_entries.constEnd() || it->length != payload.size() ||
        it->digest != qHash(payload)) {
        return std::nullopt;
    }
    return it->seen;
}

void BleOutcomeMemory::begin(const QString &device, quint32 id, QByteArrayView payload,
                             qint64 nowMs)
{
    const Key key{device, id};
    Entry &entry = m_entries[key];
    entry = Entry{qHash(payload), payload.size(), nowMs, ++m_nextStamp, {}};
    m_order.emplace_back(key, entry.stamp);
    // Stale records pile up when the same ids are forgotten and begun again.
    if (std::ssize(m_order) > 2 * std::max<qsizetype>(m_entries.size(), m_maxMessages)) {
        std::erase_if(m_order, [this](const auto &record) {
            const auto found = m_entries.constFind(record.first);
            return found == m_entries.constEnd() || found->stamp != record.second;
        });
    }
    trim(nowMs);
}

void BleOutcomeMemory::settle(const QString &device, quint32 id, const QByteArray &notification)
{
    const auto it = m_entries.find(Key{device, id});
    if (it != m_entries.end()) {
        it->seen = Seen{true, notification};
    }
}

void BleOutcomeMemory::forget(const QString &device, quint32 id)
{
    m_entries.remove(Key{device, id});
}

void BleOutcomeMemory::trim(qint64 nowMs)
{
    // At 8193 entries with the default limit the oldest goes whatever its age; an entry exactly
    // `m_keepFor` old goes too.
    while (!m_order.empty()) {
        const auto &[key, stamp] = m_order.front();
        const auto it = m_entries.find(key);
        if (it != m_entries.end() && it->stamp == stamp) {
            if (m_entries.size() <= m_maxMessages && nowMs - it->sinceMs < m_keepFor.count()) {
                return;
            }
            m_entries.erase(it);
        }
        m_order.pop_front();
    }
}
