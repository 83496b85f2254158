#include "core/base/scan_entry.h"
#include "core/base/scan_time.h"
#include "core/base/scan_time_reader.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct IsoCase {
    const char *input;
    const char *formatted; // nullptr: refused
};

class ScanTimeIso : public ::testing::TestWithParam<IsoCase> {};

TEST_P(ScanTimeIso, ParsesAndFormats)
{
    const IsoCase c = GetParam();
    const auto parsed = ScanTime::parseIso(QString::fromUtf8(c.input));
    // The reader of stored times takes a faster way for the form the station
    // writes and must come to the same result for every text.
    EXPECT_EQ(ScanTimeReader().read(c.input), parsed);
    if (c.formatted == nullptr) {
        EXPECT_FALSE(parsed.has_value());
        return;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->toIso(), QString::fromUtf8(c.formatted));
}

// Tests run with TZ=Europe/Berlin.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanTimeIso,
    ::testing::Values(IsoCase{"2026-03-07T09:05:00.000Z", "2026-03-07T09:05:00.000Z"},
                      IsoCase{"2026-03-07T09:05:00Z", "2026-03-07T09:05:00.000Z"},
                      IsoCase{"2026-03-07T09:05:00.123456Z", "2026-03-07T09:05:00.123456Z"},
                      IsoCase{"2026-03-07T09:05:00.1234567Z", "2026-03-07T09:05:00.123457Z"},
                      IsoCase{"2026-03-07T09:05:00.120", "2026-03-07T09:05:00.120"},
                      IsoCase{"2026-03-07 09:05", "2026-03-07T09:05:00.000"},
                      IsoCase{"20260307T090500", "2026-03-07T09:05:00.000"},
                      IsoCase{"2026-03-07", "2026-03-07T00:00:00.000"},
                      IsoCase{"2026-03-07T10:05:00+01:00", "2026-03-07T09:05:00.000Z"},
                      IsoCase{"2026-03-07T04:05:00-0500", "2026-03-07T09:05:00.000Z"},
                      IsoCase{"2026-03-07T24:00:00Z", "2026-03-08T00:00:00.000Z"},
                      // ISO years count 0 as 1 BC; six-digit years carry their sign.
                      IsoCase{"0000-02-29T12:00:00Z", "0000-02-29T12:00:00.000Z"},
                      IsoCase{"-0001-03-01T00:00:00Z", "-000001-03-01T00:00:00.000Z"},
                      IsoCase{"+012026-03-07T09:05:00Z", "+012026-03-07T09:05:00.000Z"},
                      // The extremes of 64 bits of microseconds, and one step beyond.
                      IsoCase{"+294247-01-10T04:00:54.775807Z", "+294247-01-10T04:00:54.775807Z"},
                      IsoCase{"+294247-01-10T04:00:54.775808Z", nullptr},
                      IsoCase{"+294247-01-10T05:00:54.775807", "+294247-01-10T05:00:54.775807"},
                      IsoCase{"-290308-12-21T19:59:05.225Z", "-290308-12-21T19:59:05.225Z"},
                      IsoCase{"-290308-12-21T19:59:05.224999Z", nullptr},
                      IsoCase{"+999999-12-31T23:59:59.999999Z", nullptr},
                      IsoCase{"+999999-12-31T23:59:59", nullptr},
                      IsoCase{"-999999-01-01T00:00:00Z", nullptr},
                      IsoCase{"2026-02-30T00:00:00Z", nullptr},
                      IsoCase{"2026-13-01T00:00:00Z", nullptr}, IsoCase{"yesterday", nullptr},
                      IsoCase{"", nullptr}, IsoCase{"2026-03-07T09:05:00.000Zjunk", nullptr}));

TEST(ScanTimeReader, AgreesWithParseIsoAcrossTheYearsZoneChanges)
{
    // One reader for a whole run of local times, as at start-up, so that its
    // per-day and per-minute offsets are reused, through both changes of 2026.
    ScanTimeReader reader;
    const QDateTime first(QDate(2026, 3, 27), QTime(0, 0), QTimeZone::utc());
    for (const QDateTime &start : {first, first.addDays(210)}) {
        for (int step = 0; step < 6 * 24 * 4; ++step) {
            const QString text =
                start.addSecs(step * 900 + 7).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                (step % 2 ? QStringLiteral("123") : QString());
            const std::string stored = text.toStdString();
            ASSERT_EQ(reader.read(stored), ScanTime::parseIso(text)) << stored;
        }
    }
}

TEST(ScanTime, LocalAndUtcDenoteTheSameInstantDifferently)
{
    const auto utc = ScanTime::parseIso(QStringLiteral("2026-07-01T10:00:00Z"));
    const auto local = ScanTime::parseIso(QStringLiteral("2026-07-01T12:00:00"));
    ASSERT_TRUE(utc && local);
    EXPECT_EQ(utc->microsecondsSinceEpoch(), local->microsecondsSinceEpoch());
    EXPECT_TRUE(utc->isUtc());
    EXPECT_FALSE(local->isUtc());
    EXPECT_EQ(utc->toLocal().toIso(), QStringLiteral("2026-07-01T12:00:00.000"));
}

TEST(ScanTime, TimesBeforeTheEpochKeepTheirFraction)
{
    const auto t = ScanTime::parseIso(QStringLiteral("1969-12-31T23:59:59.999001Z"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->toIso(), QStringLiteral("1969-12-31T23:59:59.999001Z"));
}

TEST(ScanEntry, JsonKeepsKeyOrderAndLeavesOutMissingBytes)
{
    ScanEntry scan;
    scan.id = QStringLiteral("a");
    scan.rawValue = QStringLiteral("v");
    scan.symbology = QStringLiteral("QR");
    scan.deviceName = QStringLiteral("Phone");
    scan.scannedAt = *ScanTime::parseIso(QStringLiteral("2026-03-07T09:05:00Z"));
    EXPECT_EQ(
        json::dumpString(scan.toJson()),
        QStringLiteral(R"({"id":"a","rawValue":"v","symbology":"QR","deviceName":"Phone",)"
                       R"("deviceId":"","scannedAt":"2026-03-07T09:05:00.000Z","scanCount":1})"));
    scan.rawBytes = QByteArray("\x01\x02\xff", 3);
    EXPECT_EQ(scan.toJson()["rawBytes"].get<std::string>(), "AQL/");
}

} // namespace
