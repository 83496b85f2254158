#pragma once

#include <QString>
#include <QStringList>

// Appending writers for plain text and CSV files. Each returns an error text,
// empty on success.

// Appends `text` and a line feed in UTF-8, creating the file when missing.
QString appendLineToTextFile(const QString &path, const QString &text);

// A field enclosed in double quotes (inner quotes doubled) when it holds a
// comma, a double quote, a line feed or a carriage return; otherwise unchanged.
QString csvAppendField(const QString &field);

// Appends one data line of `fields`. A header line of `headers` comes first when
// the file did not exist before, `writeHeader` is set and there are headers; a
// file that exists (even empty) never gets one.
QString appendToCsvFile(const QString &path, const QStringList &headers, bool writeHeader,
                        const QStringList &fields);
