#include "core/batch_index.h"

#include <algorithm>

void BatchIndex::append(const ScanEntry &scan)
{
    const quint64 seq = m_nextSeq++;
    m_seqs.push_back(seq);
    m_byValue[scan.rawValue].push_back({seq, scan.rawBytes.has_value()});
    if (scan.rawBytes) {
        m_byBytes[*scan.rawBytes].push_back({seq, true});
    }
}

void BatchIndex::eraseSeq(std::vector<Ref> &refs, quint64 seq)
{
    refs.erase(
        std::remove_if(refs.begin(), refs.end(), [seq](const Ref &r) { return r.seq == seq; }),
        refs.end());
}

void BatchIndex::removePositions(const QList<ScanEntry> &scans, const QList<int> &positions)
{
    if (positions.isEmpty()) {
        return;
    }
    std::vector<bool> removed(m_seqs.size(), false);
    for (int pos : positions) {
        const ScanEntry &scan = scans.at(pos);
        const quint64 seq = m_seqs[static_cast<size_t>(pos)];
        removed[static_cast<size_t>(pos)] = true;
        auto valueIt = m_byValue.find(scan.rawValue);
        if (valueIt != m_byValue.end()) {
            eraseSeq(*valueIt, seq);
            if (valueIt->empty()) {
                m_byValue.erase(valueIt);
            }
        }
        if (scan.rawBytes) {
            auto bytesIt = m_byBytes.find(*scan.rawBytes);
            if (bytesIt != m_byBytes.end()) {
                eraseSeq(*bytesIt, seq);
                if (bytesIt->empty()) {
                    m_byBytes.erase(bytesIt);
                }
            }
        }
    }
    std::vector<quint64> kept;
    kept.reserve(m_seqs.size() - static_cast<size_t>(positions.size()));
    for (size_t i = 0; i < m_seqs.size(); ++i) {
        if (!removed[i]) {
            kept.push_back(m_seqs[i]);
        }
    }
    m_seqs.swap(kept);
}

void BatchIndex::clear()
{
    m_seqs.clear();
    m_byValue.clear();
    m_byBytes.clear();
}

int BatchIndex::positionOf(quint64 seq) const
{
    const auto it = std::lower_bound(m_seqs.begin(), m_seqs.end(), seq);
    return static_cast<int>(it - m_seqs.begin());
}

std::optional<int> BatchIndex::findFirst(const QString &rawValue,
                                         const std::optional<QByteArray> &rawBytes) const
{
    std::optional<quint64> best;
    const auto valueIt = m_byValue.constFind(rawValue);
    if (valueIt != m_byValue.constEnd()) {
        for (const Ref &ref : *valueIt) {
            // An incoming scan with bytes matches stored scans with bytes only by
            // their bytes; stored scans without bytes are matched by text.
            if (rawBytes && ref.hasBytes) {
                continue;
            }
            best = ref.seq; // refs are in ascending order
            break;
        }
    }
    if (rawBytes) {
        const auto bytesIt = m_byBytes.constFind(*rawBytes);
        if (bytesIt != m_byBytes.constEnd() && !bytesIt->empty()) {
            const quint64 seq = bytesIt->front().seq;
            if (!best || seq < *best) {
                best = seq;
            }
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return positionOf(*best);
}
