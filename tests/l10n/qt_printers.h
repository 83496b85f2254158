/*
 * Lets GoogleTest show QString and QStringView values as quoted text when a comparison fails.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(QStringView text, std::ostream *os)
{
    *os << '"' << text.toString().toStdString() << '"';
}
