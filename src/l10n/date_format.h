#pragma once

#include <QString>
#include <QStringView>

#include <memory>

// Writes points in time by a CLDR skeleton in one language's conventions, in the
// local time zone: "jms" gives 2:03:07 PM in English and 14:03:07 in German,
// "MMMdjmm" gives Mar 5, 2:07 PM and 5. März, 14:07.
class SkeletonDateFormat {
public:
    SkeletonDateFormat(const QString &localeName, QStringView skeleton);
    ~SkeletonDateFormat();
    SkeletonDateFormat(const SkeletonDateFormat &) = delete;
    SkeletonDateFormat &operator=(const SkeletonDateFormat &) = delete;

    QString format(qint64 millisecondsSinceEpoch) const;

    // One format per language and skeleton for the whole run, as building one
    // takes a few milliseconds. For the window's thread only.
    static const SkeletonDateFormat &shared(const QString &localeName, QStringView skeleton);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
