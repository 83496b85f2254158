/*
 * Formats timestamps through ICU, which turns a skeleton into the pattern that suits the language.
 * Building never reports failure: it leaves the formatter null, and formatting then falls back to
 * Qt's short form. Shared instances are built on first request and kept.
 */
#include "l10n/date_format.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

struct SkeletonDateFormat::Impl {
    QString localeName;
    std::unique_ptr<icu::SimpleDateFormat> format;
};

SkeletonDateFormat::SkeletonDateFormat(const QString &localeName, QStringView skeleton)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->localeName = localeName;
    const icu::Locale locale(localeName.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return;
    }
    const icu::UnicodeString pattern = generator->getBestPattern(
        icu::UnicodeString(skeleton.utf16(), static_cast<int32_t>(skeleton.size())), status);
    // `status` still carries a failure from getBestPattern, so one check covers both steps. The
    // formatter takes ICU's default time zone at this moment.
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_SUCCESS(status)) {
        m_impl->format = std::move(format);
    }
}

SkeletonDateFormat::~SkeletonDateFormat() = default;

QString SkeletonDateFormat::format(qint64 millisecondsSinceEpoch) const
{
    if (!m_impl->format) {
        // Without ICU's data the language's short form still reads naturally.
        return QLocale(m_impl->localeName)
            .toString(QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch), QLocale::ShortFormat);
    }
    icu::UnicodeString text;
    // UDate also counts milliseconds since the epoch, as a double, so no scaling is needed.
    m_impl->format->format(static_cast<UDate>(millisecondsSinceEpoch), text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

const SkeletonDateFormat &SkeletonDateFormat::shared(const QString &localeName,
                                                     QStringView skeleton)
{
    // Entries are never removed, and the hash holds pointers, so growing it moves those but not
    // the formats that callers hold references to. The key joins both parts, as in "de|jms".
    static QHash<QString, std::shared_ptr<const SkeletonDateFormat>> formats;
    const QString key = localeName + u'|' + skeleton.toString();
    auto found = formats.constFind(key);
    if (found == formats.cend()) {
        found =
            formats.insert(key, std::make_shared<const SkeletonDateFormat>(localeName, skeleton));
    }
    return **found;
}
