/*
 * Checks how the chunks that phones write are joined into messages, and how much unfinished data
 * may pile up. Each chunk names its message by id and the first one also announces the total
 * length; a message is complete once its payload reaches that length. The tests build chunks with
 * first() and next() and pass them to write() with a device and a time in milliseconds. Since the
 * time is an argument, idle time-outs are tested without waiting.
 */
#include "intake/ble_message_assembler.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace vztest {
namespace {

using Result = BleMessageAssembler::Result;

// The header has 9 bytes: 0x01, then the id and the length as four big-endian bytes each. first(1,
// 2, "{}") gives 01, 00 00 00 01, 00 00 00 02 and the two bytes of payload. The length is whatever
// is announced, so a test can make it disagree with the payload.
QByteArray first(quint32 id, quint32 length, const QByteArray &payload)
{
    QByteArray chunk(9, '\0');
    chunk[0] = 0x01;
    qToBigEndian(id, chunk.data() + 1);
    qToBigEndian(length, chunk.data() + 5);
    return chunk + payload;
}

// The header has only 5 bytes, 0x02 and the id, because the length was announced by the first
// chunk.
QByteArray next(quint32 id, const QByteArray &payload)
{
    QByteArray chunk(5, '\0');
    chunk[0] = 0x02;
    qToBigEndian(id, chunk.data() + 1);
    return chunk + payload;
}

struct Write {
    QString device;
    QByteArray chunk;
    Result::Kind kind;
    quint32 id;
    // Stays empty for partial and refused chunks: only a complete result carries bytes.
    QByteArray payload = {};
};

struct FramingCase {
    const char *name;
    QList<Write> writes;
};

// A refusal still names the id found in the chunk, even for an unknown kind (0x0C is 12). Only a
// chunk too short to hold an id gives 0.
TEST(BleMessageAssembler, JoinsChunksPerDeviceAndRefusesWhatBreaksTheFraming)
{
    const QString a = u"/dev_A"_s;
    const QString b = u"/dev_B"_s;
    // In "three chunks" 2 + 3 + 1 bytes make up the 6 announced; in "more than announced" 2 + 2 go
    // beyond 3. The limit itself is allowed: 1,048,576 bytes pass, and one more is refused at the
    // first chunk, before the rest is sent.
    const FramingCase cases[] = {
        {"one chunk", {{a, first(1, 2, "{}"), Result::complete, 1, "{}"}}},
        {"empty message", {{a, first(1, 0, ""), Result::complete, 1, ""}}},
        {"three chunks",
         {{a, first(2, 6, "{\""), Result::partial, 2},
          {a, next(2, "a\":"), Result::partial, 2},
          {a, next(2, "1"), Result::complete, 2, "{\"a\":1"}}},
        {"two devices interleaved",
         {{a, first(3, 4, "aa"), Result::partial, 3},
          {b, first(3, 4, "bb"), Result::partial, 3},
          {b, next(3, "BB"), Result::complete, 3, "bbBB"},
          {a, next(3, "AA"), Result::complete, 3, "aaAA"}}},
        {"a new message replaces an unfinished one",
         {{a, first(4, 10, "old"), Result::partial, 4},
          {a, first(5, 3, "new"), Result::complete, 5, "new"},
          {a, next(4, "rest"), Result::badChunk, 4}}},
        {"continuation of another id",
         {{a, first(6, 4, "ab"), Result::partial, 6}, {a, next(7, "cd"), Result::badChunk, 7}}},
        {"continuation without a start", {{b, next(8, "x"), Result::badChunk, 8}}},
        {"more than announced",
         {{a, first(9, 3, "ab"), Result::partial, 9}, {a, next(9, "cd"), Result::badChunk, 9}}},
        {"announced over 1 MiB", {{a, first(10, 1024 * 1024 + 1, "{"), Result::tooLarge, 10}}},
        {"exactly 1 MiB",
         {{a, first(11, 1024 * 1024, QByteArray(1024 * 1024, 'x')), Result::complete, 11,
           QByteArray(1024 * 1024, 'x')}}},
        {"too short for a header", {{a, QByteArray("\x01\x00", 2), Result::badChunk, 0}}},
        {"unknown kind", {{a, QByteArray("\x07\x00\x00\x00\x0C", 5), Result::badChunk, 12}}},
        {"a 10 MB write", {{a, first(13, 64, QByteArray(10'000'000, 'x')), Result::badChunk, 13}}},
    };
    for (const FramingCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new assembler for each row, so that nothing unfinished carries over to the next.
        BleMessageAssembler assembler;
        for (const Write &w : c.writes) {
            // The time stays at 0, so the idle time-out plays no part in these results.
            const Result r = assembler.write(w.device, w.chunk, 0);
            EXPECT_EQ(r.kind, w.kind);
            EXPECT_EQ(r.messageId, w.id);
            EXPECT_EQ(r.payload, w.payload);
        }
        // A finished or refused message leaves nothing behind; a stray chunk of
        // another id leaves the message in progress alone.
        if (c.writes.last().kind == Result::complete || c.writes.last().kind == Result::tooLarge) {
            EXPECT_EQ(assembler.bufferedBytes(), 0);
        }
    }
}

TEST(BleMessageAssembler, UnfinishedMessagesStayBounded)
{
    BleMessageAssembler assembler(std::chrono::seconds(30));
    // 10,000 phones each start a 1 MiB message, send 4 KiB and go away.
    const QByteArray part(4096, 'x');
    for (int i = 0; i < 10'000; ++i) {
        // The loop counter doubles as the time, which makes /dev_0 the longest idle. The whole
        // loop spans 10 seconds, less than the time-out of 30, so whatever is dropped here goes
        // because of the bounds.
        const Result r = assembler.write(u"/dev_%1"_s.arg(i), first(i, 1024 * 1024, part), i);
        ASSERT_EQ(r.kind, Result::partial);
        ASSERT_LE(assembler.pendingCount(), BleMessageAssembler::maxPendingMessages);
        ASSERT_LE(assembler.bufferedBytes(), BleMessageAssembler::maxBufferedBytes);
    }
    // The newest are kept; the longest idle went first.
    EXPECT_EQ(assembler.write(u"/dev_9999"_s, next(9999, "y"), 10'000).kind, Result::partial);
    EXPECT_EQ(assembler.write(u"/dev_0"_s, next(0, "y"), 10'000).kind, Result::badChunk);

    // A few phones fill their messages towards the limit: bytes stay bounded too.
    for (int i = 0; i < 12; ++i) {
        // 1,000,000 bytes fall short of the 1,048,576 announced, so no message completes and frees
        // its bytes that way.
        assembler.write(u"/big_%1"_s.arg(i), first(i, 1024 * 1024, QByteArray(1000 * 1000, 'z')),
                        20'000 + i);
        ASSERT_LE(assembler.bufferedBytes(), BleMessageAssembler::maxBufferedBytes);
    }

    // Nothing written for the idle time-out: everything is dropped.
    assembler.dropIdle(20'011 + 30'000);
    // The last write came at 20,011, so at 50,011 it had been idle for exactly 30 seconds:
    // reaching the time-out is enough.
    EXPECT_EQ(assembler.pendingCount(), 0);
    EXPECT_EQ(assembler.bufferedBytes(), 0);
}

// At 31,000 /dev_A has been idle for 30,000 ms and goes, while /dev_B with 11,000 ms stays until
// it disconnects.
TEST(BleMessageAssembler, IdleAndDisconnectedDevicesAreDropped)
{
    BleMessageAssembler assembler(std::chrono::seconds(30));
    assembler.write(u"/dev_A"_s, first(1, 10, "abc"), 1000);
    assembler.write(u"/dev_B"_s, first(2, 10, "abc"), 20'000);
    assembler.dropIdle(31'000);
    EXPECT_EQ(assembler.pendingCount(), 1);
    // What was dropped cannot be continued; the phone has to begin again with a first chunk.
    EXPECT_EQ(assembler.write(u"/dev_A"_s, next(1, "d"), 31'000).kind, Result::badChunk);
    assembler.dropDevice(u"/dev_B"_s);
    EXPECT_EQ(assembler.pendingCount(), 0);
    EXPECT_EQ(assembler.bufferedBytes(), 0);
}

} // namespace
} // namespace vztest
