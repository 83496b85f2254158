/*
 * Checks the memory that lets a resent message get its first answer again without being stored
 * twice. A message enters with begin() and then either gets its notification through settle() or,
 * when its write failed, is taken out with forget(). find() recognises it only if device, id and
 * bytes all match. Times are passed in, so ten minutes go by at once.
 */
#include "intake/ble_outcome_memory.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace vztest {
namespace {

constexpr qint64 kMinute = 60'000;

// Unknown messages and those still being stored both give false. The memory is not const because
// find() also lets expired entries go: the bound test ends with lookups alone and a size of 0.
bool answered(BleOutcomeMemory &memory, const QString &device, quint32 id,
              const QByteArray &payload, qint64 nowMs)
{
    const auto seen = memory.find(device, id, payload, nowMs);
    return seen && seen->answered;
}

TEST(BleOutcomeMemory, AnswersTheSameMessageOfTheSamePhoneOnly)
{
    BleOutcomeMemory memory;
    memory.begin(u"/dev_A"_s, 7, "scan", 0);
    const auto pending = memory.find(u"/dev_A"_s, 7, "scan", 0);
    ASSERT_TRUE(pending);
    EXPECT_FALSE(pending->answered) << "still being stored";

    memory.settle(u"/dev_A"_s, 7, "answer");
    const auto seen = memory.find(u"/dev_A"_s, 7, "scan", kMinute);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->answered);
    EXPECT_EQ(seen->notification, "answer");
    EXPECT_FALSE(memory.find(u"/dev_B"_s, 7, "scan", kMinute)) << "another phone";
    EXPECT_FALSE(memory.find(u"/dev_A"_s, 8, "scan", kMinute)) << "another id";
    EXPECT_FALSE(memory.find(u"/dev_A"_s, 7, "scan2", kMinute)) << "other bytes";
    EXPECT_FALSE(memory.find(u"/dev_A"_s, 7, "scaN", kMinute)) << "other bytes, same length";

    // A failed write is forgotten, so that the resend is stored.
    memory.forget(u"/dev_A"_s, 7);
    EXPECT_FALSE(memory.find(u"/dev_A"_s, 7, "scan", kMinute));
}

TEST(BleOutcomeMemory, KeepsTenMinutesAndDropsTheOldestBeyondItsBound)
{
    BleOutcomeMemory memory(3);
    for (quint32 id = 1; id <= 3; ++id) {
        // The id is also the time of begin(), so the three entries expire one millisecond apart,
        // at 600,001 to 600,003.
        memory.begin(u"/dev_A"_s, id, "scan", id);
        memory.settle(u"/dev_A"_s, id, "answer");
    }
    EXPECT_TRUE(answered(memory, u"/dev_A"_s, 1, "scan", 9 * kMinute));
    // A fourth message exceeds the bound of 3 and pushes out id 1, although that was looked up
    // just before: age counts from begin(), not from the last use.
    memory.begin(u"/dev_B"_s, 4, "scan", 9 * kMinute);
    memory.settle(u"/dev_B"_s, 4, "answer");
    EXPECT_EQ(memory.size(), 3);
    EXPECT_FALSE(answered(memory, u"/dev_A"_s, 1, "scan", 9 * kMinute)) << "the oldest went";
    EXPECT_TRUE(answered(memory, u"/dev_A"_s, 2, "scan", 9 * kMinute));
    EXPECT_TRUE(answered(memory, u"/dev_B"_s, 4, "scan", 9 * kMinute));

    // Ten minutes after each was first seen, it goes.
    EXPECT_TRUE(answered(memory, u"/dev_A"_s, 3, "scan", 10 * kMinute + 2));
    EXPECT_FALSE(answered(memory, u"/dev_A"_s, 2, "scan", 10 * kMinute + 2));
    EXPECT_FALSE(answered(memory, u"/dev_A"_s, 3, "scan", 10 * kMinute + 3));
    // Begun at 9 minutes, so it is still known one millisecond before 19 minutes and gone at 19.
    EXPECT_TRUE(answered(memory, u"/dev_B"_s, 4, "scan", 19 * kMinute - 1));
    EXPECT_FALSE(answered(memory, u"/dev_B"_s, 4, "scan", 19 * kMinute));
    EXPECT_EQ(memory.size(), 0);
}

// Messages whose writes keep failing are begun and forgotten again and again;
// what the memory holds for them stays bounded.
TEST(BleOutcomeMemory, ForgottenMessagesLeaveNothingBehind)
{
    BleOutcomeMemory memory(4);
    for (int round = 0; round < 1000; ++round) {
        memory.begin(u"/dev_A"_s, 1, "scan", round);
        memory.forget(u"/dev_A"_s, 1);
    }
    memory.begin(u"/dev_A"_s, 2, "scan", 1000);
    memory.settle(u"/dev_A"_s, 2, "answer");
    EXPECT_EQ(memory.size(), 1);
    // recordCount() may exceed size(), but 1000 rounds must not leave more than 2 × 4 + 1 = 9
    // records.
    EXPECT_LE(memory.recordCount(), 2 * 4 + 1);
}

} // namespace
} // namespace vztest
