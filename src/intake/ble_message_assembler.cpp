/*
 * Rebuilds whole messages from the chunks that devices write and bounds the memory held by
 * unfinished ones. write() checks the header and finds or creates the device's entry; append()
 * adds the payload bytes and hands the message out once it is whole. m_buffered mirrors the total
 * size of the data in m_pending, so code that adds, removes or moves out bytes has to adjust it in
 * step.
 */
#include "intake/ble_message_assembler.h"

#include <QtEndian>

namespace {

// Reads bytes 1 to 4, so the caller has to make sure that the chunk holds at least nextHeaderSize
// bytes.
quint32 readId(const QByteArray &chunk)
{
    return qFromBigEndian<quint32>(chunk.constData() + 1);
}

} // namespace

BleMessageAssembler::Result BleMessageAssembler::write(const QString &device,
                                                       const QByteArray &chunk, qint64 nowMs)
{
    if (chunk.size() < nextHeaderSize) {
        return {Result::badChunk, 0, {}};
    }
    const auto kind = static_cast<quint8>(chunk.at(0));
    const quint32 id = readId(chunk);
    if (kind == firstChunk) {
        if (chunk.size() < firstHeaderSize) {
            return {Result::badChunk, id, {}};
        }
        // A new message replaces whatever the device left unfinished.
        drop(device);
        const quint32 length = qFromBigEndian<quint32>(chunk.constData() + 5);
        if (length > maxMessageBytes) {
            return {Result::tooLarge, id, {}};
        }
        // Evicts before the entry is created: erasing from the hash afterwards could invalidate
        // the reference `pending`.
        evictFor(device);
        Pending &pending = m_pending[device];
        pending.id = id;
        pending.length = length;
        pending.lastWriteMs = nowMs;
        return append(device, pending, QByteArrayView(chunk).sliced(firstHeaderSize));
    }
    if (kind != nextChunk) {
        return {Result::badChunk, id, {}};
    }
    const auto it = m_pending.find(device);
    if (it == m_pending.end() || it->id != id) {
        return {Result::badChunk, id, {}};
    }
    it->lastWriteMs = nowMs;
    return append(device, *it, QByteArrayView(chunk).sliced(nextHeaderSize));
}

BleMessageAssembler::Result BleMessageAssembler::append(const QString &device, Pending &pending,
                                                        QByteArrayView bytes)
{
    // Copied because drop() and evictFor() below can destroy or move what `pending` refers to.
    const quint32 id = pending.id;
    if (pending.data.size() + bytes.size() > pending.length) {
        // More than the first chunk announced: the framing is lost.
        drop(device);
        return {Result::badChunk, id, {}};
    }
    pending.data.append(bytes);
    m_buffered += bytes.size();
    // With 10 bytes announced and 4 received, 6 more complete the message while 7 are refused
    // above. An announced length of 0 completes at once with an empty payload.
    if (pending.data.size() < pending.length) {
        if (m_buffered > maxBufferedBytes) {
            evictFor(device);
        }
        return {Result::partial, id, {}};
    }
    Result done{Result::complete, id, std::move(pending.data)};
    m_buffered -= done.payload.size();
    m_pending.remove(device);
    return done;
}

void BleMessageAssembler::dropIdle(qint64 nowMs)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (nowMs - it->lastWriteMs >= m_idleTimeout.count()) {
            m_buffered -= it->data.size();
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

void BleMessageAssembler::dropDevice(const QString &device)
{
    drop(device);
}

void BleMessageAssembler::drop(const QString &device)
{
    const auto it = m_pending.find(device);
    if (it != m_pending.end()) {
        m_buffered -= it->data.size();
        m_pending.erase(it);
    }
}

// Makes room by dropping the longest-idle messages of other devices, until both
// the count and the byte bound hold with the message of `keep` in place.
void BleMessageAssembler::evictFor(const QString &keep)
{
    // While `keep` has no entry yet, 256 pending messages are one too many, since its own is about
    // to be added; once it has one, the limit is passed at 257.
    while (m_pending.size() >= maxPendingMessages + (m_pending.contains(keep) ? 1 : 0) ||
           m_buffered > maxBufferedBytes) {
        auto oldest = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it.key() != keep &&
                (oldest == m_pending.end() || it->lastWriteMs < oldest->lastWriteMs)) {
                oldest = it;
            }
        }
        if (oldest == m_pending.end()) {
            return;
        }
        m_buffered -= oldest->data.size();
        m_pending.erase(oldest);
    }
}
