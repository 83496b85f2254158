#include "core/base/scan_time.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimeZone>

#include <limits>

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// The microseconds whose whole milliseconds are still a 64-bit count of
// microseconds; the lowest whole millisecond stays just inside the range.
constexpr qint64 minUsecs = std::numeric_limits<qint64>::min() / 1000 * 1000;
constexpr qint64 maxUsecs = std::numeric_limits<qint64>::max();

// ISO-8601 counts years astronomically (0 is 1 BC, -1 is 2 BC); QDate has no
// year 0 and calls 1 BC -1.
int qtYear(int isoYear)
{
    return isoYear <= 0 ? isoYear - 1 : isoYear;
}

int isoYear(int qtYear)
{
    return qtYear < 0 ? qtYear + 1 : qtYear;
}

// The system's time zone, looked up again at most once a minute: each lookup
// reads several files, and every scan needs the zone a few times. Per thread,
// since exports format times on worker threads.
QTimeZone systemZone()
{
    constexpr qint64 refreshMs = 60'000;
    thread_local QTimeZone zone;
    thread_local QElapsedTimer age;
    if (!age.isValid() || age.hasExpired(refreshMs)) {
        zone = QTimeZone::systemTimeZone();
        age.start();
    }
    return zone;
}

} // namespace

ScanTime ScanTime::fromMicroseconds(qint64 usecsSinceEpoch, bool utc)
{
    ScanTime t;
    t.m_usecs = usecsSinceEpoch;
    t.m_utc = utc;
    return t;
}

ScanTime ScanTime::fromDateTime(const QDateTime &dateTime)
{
    return fromMicroseconds(dateTime.toMSecsSinceEpoch() * 1000, dateTime.timeSpec() == Qt::UTC);
}

ScanTime ScanTime::currentLocal()
{
    return fromMicroseconds(QDateTime::currentMSecsSinceEpoch() * 1000, false);
}

qint64 ScanTime::millisecondsSinceEpoch() const
{
    return floorDiv(m_usecs, 1000);
}

QDateTime ScanTime::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(),
                                          m_utc ? QTimeZone::utc() : systemZone());
}

std::optional<ScanTime> ScanTime::parseIso(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
        R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const int isoYear = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    qint64 fractionUs = 0;
    if (!m.captured(7).isEmpty()) {
        // Digits beyond microseconds are rounded half up into the last kept digit.
        const QString digits = m.captured(7);
        const QString head = digits.left(6).leftJustified(6, QLatin1Char('0'));
        fractionUs = head.toLongLong();
        if (digits.size() > 6 && digits.at(6) >= QLatin1Char('5')) {
            ++fractionUs;
        }
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const int year = qtYear(isoYear);
    const QDate date(year, month, 1);
    if (!date.isValid() || day > date.daysInMonth()) {
        return std::nullopt;
    }
    const bool hasZone = !m.captured(8).isEmpty();
    // Hour 24 rolls over to the next day, as ISO-8601 allows for midnight.
    const QDateTime midnight(QDate(year, month, day), QTime(0, 0),
                             hasZone ? QTimeZone::utc() : systemZone());
    // Six-digit years reach beyond what 64 bits of microseconds hold; such times
    // are refused rather than wrapped, so every accepted time can be stored and
    // read back. The sum is formed in 128 bits so that a time near the limit is
    // not refused for its midnight lying beyond it.
    __int128 total = 0;
    if (hasZone) {
        qint64 offsetMinutes = 0;
        if (!m.captured(9).isEmpty()) {
            offsetMinutes = m.captured(10).toInt() * 60 + m.captured(11).toInt();
            if (m.captured(9) == QLatin1String("-")) {
                offsetMinutes = -offsetMinutes;
            }
        }
        if (!midnight.isValid()) {
            return std::nullopt;
        }
        total = __int128(midnight.toMSecsSinceEpoch()) * 1000 +
                ((hour * 60LL + minute - offsetMinutes) * 60 + second) * 1000000LL + fractionUs;
    } else {
        // The wall-clock fields go through the zone rules of that very time, so a
        // time after a daylight-saving change on the same day is not shifted.
        const QDate date = hour == 24 ? midnight.date().addDays(1) : midnight.date();
        const QDateTime local(date, QTime(hour % 24, minute, second), systemZone());
        if (!local.isValid()) {
            return std::nullopt;
        }
        total = __int128(local.toMSecsSinceEpoch()) * 1000 + fractionUs;
    }
    if (total < minUsecs || total > maxUsecs) {
        return std::nullopt;
    }
    const auto usecs = static_cast<qint64>(total);
    return fromMicroseconds(usecs, hasZone);
}

QString ScanTime::toIso() const
{
    const qint64 ms = millisecondsSinceEpoch();
    const int micros = static_cast<int>(m_usecs - ms * 1000);
    const QDateTime dt = toDateTime();
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Written digit by digit: every stored scan and every scan sent goes
    // through here.
    char text[40];
    char *out = text;
    const auto digits = [&out](int value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        out += count;
    };
    const int y = isoYear(d.year());
    if (y < 0 || y > 9999) {
        *out++ = y < 0 ? '-' : '+';
        int width = 6;
        for (int rest = qAbs(y) / 1'000'000; rest > 0; rest /= 10) {
            ++width;
        }
        digits(qAbs(y), width);
    } else {
        digits(y, 4);
    }
    *out++ = '-';
    digits(d.month(), 2);
    *out++ = '-';
    digits(d.day(), 2);
    *out++ = 'T';
    digits(t.hour(), 2);
    *out++ = ':';
    digits(t.minute(), 2);
    *out++ = ':';
    digits(t.second(), 2);
    *out++ = '.';
    digits(t.msec(), 3);
    if (micros != 0) {
        digits(micros, 3);
    }
    if (m_utc) {
        *out++ = 'Z';
    }
    return QString::fromLatin1(text, out - text);
}
