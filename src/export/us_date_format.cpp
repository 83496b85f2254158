#include "export/us_date_format.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "export/export_error.h"

namespace {

constexpr qint64 kMicrosPerMinute = 60'000'000;

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

QString toQString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(icu::DateTimePatternGenerator &generator,
                                                  const char *skeleton, const icu::Locale &locale,
                                                  icu::TimeZone *zone)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern =
        generator.getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) {
        throw ExportError(QStringLiteral("Date format unavailable: ") +
                          QLatin1String(u_errorName(status)));
    }
    format->adoptTimeZone(zone);
    return format;
}

// The formatted texts of one minute in one zone; scans close in time share them.
struct MinuteTexts {
    qint64 minute = 0;
    bool valid = false;
    QString date;
    QString time;
    QString dateTime;
};

} // namespace

struct UsDateTimeFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> date[2]; // [0] local, [1] UTC
    std::unique_ptr<icu::SimpleDateFormat> time[2];
    MinuteTexts cache[2];

    const MinuteTexts &texts(const ScanTime &t)
    {
        const int zone = t.isUtc() ? 1 : 0;
        const qint64 minute = floorDiv(t.microsecondsSinceEpoch(), kMicrosPerMinute);
        MinuteTexts &entry = cache[zone];
        if (!entry.valid || entry.minute != minute) {
            const UDate when = static_cast<UDate>(minute * 60'000);
            icu::UnicodeString d;
            icu::UnicodeString h;
            date[zone]->format(when, d);
            time[zone]->format(when, h);
            entry.minute = minute;
            entry.valid = true;
            entry.date = toQString(d);
            entry.time = toQString(h);
            entry.dateTime = entry.date + u' ' + entry.time;
        }
        return entry;
    }
};

UsDateTimeFormatter::UsDateTimeFormatter() : m_impl(std::make_unique<Impl>())
{
    const icu::Locale locale("en", "US");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        throw ExportError(QStringLiteral("Date patterns unavailable: ") +
                          QLatin1String(u_errorName(status)));
    }
    for (int zone = 0; zone < 2; ++zone) {
        auto makeZone = [zone] {
            return zone == 0 ? icu::TimeZone::createDefault()
                             : icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC"));
        };
        m_impl->date[zone] = makeFormat(*generator, "yMd", locale, makeZone());
        m_impl->time[zone] = makeFormat(*generator, "jm", locale, makeZone());
    }
}

UsDateTimeFormatter::~UsDateTimeFormatter() = default;

QString UsDateTimeFormatter::date(const ScanTime &time)
{
    return m_impl->texts(time).date;
}

QString UsDateTimeFormatter::time(const ScanTime &time)
{
    return m_impl->texts(time).time;
}

QString UsDateTimeFormatter::dateTime(const ScanTime &time)
{
    return m_impl->texts(time).dateTime;
}
