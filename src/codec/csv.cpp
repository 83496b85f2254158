#include "codec/csv.h"

namespace {

QString written(QStringView field, CsvQuoting quoting)
{
    if (!csvNeedsQuotes(field, quoting)) {
        return field.toString();
    }
    QString out;
    out.reserve(field.size() + 4);
    writeCsvField(field, quoting, [&out](QStringView piece) { out += piece; });
    return out;
}

} // namespace

bool csvNeedsQuotes(QStringView field, CsvQuoting quoting)
{
    const bool quoteReturn = quoting == CsvQuoting::appendedLine;
    for (QChar c : field) {
        if (c == u',' || c == u'"' || c == u'\n' || (quoteReturn && c == u'\r')) {
            return true;
        }
    }
    return false;
}

QString csvEscape(const QString &cell)
{
    return csvNeedsQuotes(cell, CsvQuoting::exportFile) ? written(cell, CsvQuoting::exportFile)
                                                        : cell;
}

QString csvAppendField(const QString &field)
{
    return csvNeedsQuotes(field, CsvQuoting::appendedLine)
               ? written(field, CsvQuoting::appendedLine)
               : field;
}

QStringList splitCsvLine(QStringView line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < line.size() && line[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.append(field);
    return fields;
}

QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r') {
            lines.append(text.mid(start, i - start).toString());
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.append(text.mid(start).toString());
    }
    return lines;
}
