#pragma once

#include "core/base/scan_entry.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// Answers "which is the first scan of this batch that matches an incoming
// value?" without walking the batch. Two scans match by their raw bytes when
// both have bytes, otherwise by their exact text. Positions are tracked through
// an ascending sequence number per scan, so deletions never renumber the index.
class BatchIndex {
public:
    void append(const ScanEntry &scan);
    // Removes the scans whose positions are listed (ascending); `scans` is the
    // list before removal.
    void removePositions(const QList<ScanEntry> &scans, const QList<int> &positions);
    void clear();

    // Position of the first scan matching the incoming value, if any.
    std::optional<int> findFirst(const QString &rawValue,
                                 const std::optional<QByteArray> &rawBytes) const;

private:
    struct Ref {
        quint64 seq;
        bool hasBytes;
    };

    int positionOf(quint64 seq) const;
    static void eraseSeq(std::vector<Ref> &refs, quint64 seq);

    quint64 m_nextSeq = 0;
    std::vector<quint64> m_seqs; // parallel to the batch's scans, ascending
    QHash<QString, std::vector<Ref>> m_byValue;
    QHash<QByteArray, std::vector<Ref>> m_byBytes;
};
