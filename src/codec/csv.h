#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The one CSV codec of the station: the quoting of written fields and the
// splitting of read lines.

// What makes a written field quoted. Exported files quote a field holding a
// comma, a double quote or a line feed; lines a workflow appends to a CSV file
// quote a carriage return as well.
enum class CsvQuoting { exportFile, appendedLine };

bool csvNeedsQuotes(QStringView field, CsvQuoting quoting);

// Hands the field as written to `sink` (callable with a QStringView), piece by
// piece and without a temporary copy: enclosed in double quotes with inner quotes
// doubled when it needs quotes, otherwise unchanged.
template <typename Sink> void writeCsvField(QStringView field, CsvQuoting quoting, Sink &&sink)
{
    if (!csvNeedsQuotes(field, quoting)) {
        sink(field);
        return;
    }
    sink(QStringView(u"\""));
    qsizetype start = 0;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == u'"') {
            sink(field.sliced(start, i + 1 - start));
            sink(QStringView(u"\""));
            start = i + 1;
        }
    }
    sink(field.sliced(start));
    sink(QStringView(u"\""));
}

// A cell of an exported file as written.
QString csvEscape(const QString &cell);

// A field of an appended line as written.
QString csvAppendField(const QString &field);

// Fields of one CSV line: commas separate, a double quote starts quoted text in
// which commas are ordinary and "" is one quote; quotes are dropped, nothing is
// trimmed, and a line always gives at least one field.
QStringList splitCsvLine(QStringView line);

// Lines split at LF, CR LF or a lone CR; a final line break ends the last line
// rather than starting an empty one.
QStringList splitLines(QStringView text);
