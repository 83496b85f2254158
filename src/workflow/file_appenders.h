#pragma once

#include "codec/csv.h"

#include <QString>
#include <QStringList>

// Appending writers for plain text and CSV files. Each returns an error text,
// empty on success.

// Appends `text` and a line feed in UTF-8, creating the file when missing.
QString appendLineToTextFile(const QString &path, const QString &text);

// Appends one data line of `fields`. A header line of `headers` comes first when
// the file did not exist before, `writeHeader` is set and there are headers; a
// file that exists (even empty) never gets one.
QString appendToCsvFile(const QString &path, const QStringList &headers, bool writeHeader,
                        const QStringList &fields);
