#include "workflow/lookup_actions.h"

#include "codec/csv.h"
#include "core/descriptor_shortage.h"
#include "workflow/odbc_connection.h"
#include "workflow/template_resolver.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <cerrno>

std::optional<QString> findInCsvText(QStringView text, qint64 matchColumn, const QString &matchText,
                                     qint64 returnColumn, bool hasHeader)
{
    const QStringList lines = splitLines(text);
    for (qsizetype i = hasHeader ? 1 : 0; i < lines.size(); ++i) {
        const QStringList fields = splitCsvLine(lines[i]);
        if (matchColumn < 0 || matchColumn >= fields.size() || fields[matchColumn] != matchText) {
            continue;
        }
        if (returnColumn >= 0 && returnColumn < fields.size()) {
            return fields[returnColumn];
        }
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

std::optional<QString> lookUpInFile(const QString &path, qint64 matchColumn,
                                    const QString &matchText, qint64 returnColumn, bool hasHeader)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        descriptorShortage::note(QStringLiteral("a CSV lookup"), errno);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return findInCsvText(text, matchColumn, matchText, returnColumn, hasHeader);
}

} // namespace

QCoro::Task<ChainContext> runCsvLookup(CsvLookupAction action, ChainContext context, ScanEntry scan)
{
    const QString matchText =
        resolveTemplate(action.matchTemplate, context.data, scan, &context.vars);
    // The file is read and searched on the thread pool so a large file never
    // holds up the event loop.
    QFuture<std::optional<QString>> future =
        QtConcurrent::run(&lookUpInFile, action.filePath, action.matchColumn, matchText,
                          action.returnColumn, action.hasHeader);
    const std::optional<QString> found = co_await future;
    co_return context.withVar(outputs::lookupResult(), found.value_or(action.defaultValue));
}

ParameterizedQuery parameterizeQuery(const QString &queryTemplate, const QString &value,
                                     const ScanEntry &scan, const ChainVars &vars)
{
    QList<QPair<QString, QString>> placeholders{
        {QStringLiteral("[value]"), value},
        {QStringLiteral("[barcode]"), scan.rawValue},
        {QStringLiteral("[rawValue]"), scan.rawValue},
        {QStringLiteral("[symbology]"), scan.symbology},
        {QStringLiteral("[deviceName]"), scan.deviceName},
        {QStringLiteral("[scanCount]"), QString::number(scan.scanCount)},
    };
    for (const auto &[name, text] : vars.entries()) {
        placeholders.append({u'[' + name + u']', text});
    }

    ParameterizedQuery query;
    const QString &t = queryTemplate;
    qsizetype i = 0;
    while (i < t.size()) {
        if (t[i] == u'[') {
            const auto hit =
                std::find_if(placeholders.cbegin(), placeholders.cend(), [&](const auto &p) {
                    return QStringView(t).mid(i).startsWith(p.first);
                });
            if (hit != placeholders.cend()) {
                const qsizetype end = i + hit->first.size();
                // A placeholder written between single quotes ('[value]') loses the
                // quotes too: the marker stands for the whole literal.
                if (!query.sql.isEmpty() && query.sql.back() == u'\'' && end < t.size() &&
                    t[end] == u'\'') {
                    query.sql.chop(1);
                    i = end + 1;
                } else {
                    i = end;
                }
                query.sql += u'?';
                query.parameters.append(hit->second);
                continue;
            }
        }
        query.sql += t[i];
        ++i;
    }
    return query;
}

namespace {

// Splits "key=value;key={va;lue}" into pairs, keeping the order.
QList<QPair<QString, QString>> parseConnectionString(const QString &text)
{
    QList<QPair<QString, QString>> pairs;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semi = text.indexOf(u';', i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A part without "=" carries no setting.
            i = semi < 0 ? text.size() : semi + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        qsizetype j = eq + 1;
        while (j < text.size() && text[j] == u' ') {
            ++j;
        }
        QString value;
        if (j < text.size() && text[j] == u'{') {
            const qsizetype close = text.indexOf(u'}', j);
            value = text.mid(j, (close < 0 ? text.size() : close + 1) - j);
            j = close < 0 ? text.size() : close + 1;
            const qsizetype next = text.indexOf(u';', j);
            i = next < 0 ? text.size() : next + 1;
        } else {
            const qsizetype next = text.indexOf(u';', j);
            value = text.mid(j, (next < 0 ? text.size() : next) - j).trimmed();
            i = next < 0 ? text.size() : next + 1;
        }
        if (!key.isEmpty()) {
            pairs.append({key, value});
        }
    }
    return pairs;
}

} // namespace

QString odbcConnectionString(const QString &dbType, const QString &connectionString)
{
    if (dbType != u"sqlserver") {
        return connectionString;
    }
    const auto pairs = parseConnectionString(connectionString);
    const bool hasDriver = std::any_of(pairs.cbegin(), pairs.cend(), [](const auto &p) {
        return p.first.compare(u"Driver", Qt::CaseInsensitive) == 0;
    });
    if (hasDriver) {
        return connectionString;
    }
    // SQL Server connection strings name things the .NET way; FreeTDS wants its
    // ODBC keywords.
    static const std::array<std::pair<const char16_t *, const char16_t *>, 12> kKeywords{{
        {u"data source", u"Server"},
        {u"server", u"Server"},
        {u"address", u"Server"},
        {u"addr", u"Server"},
        {u"network address", u"Server"},
        {u"initial catalog", u"Database"},
        {u"database", u"Database"},
        {u"user id", u"UID"},
        {u"uid", u"UID"},
        {u"user", u"UID"},
        {u"password", u"PWD"},
        {u"pwd", u"PWD"},
    }};
    QStringList parts{QStringLiteral("Driver={FreeTDS}")};
    for (const auto &[key, rawValue] : pairs) {
        const QString lower = key.toLower();
        const auto mapped =
            std::find_if(kKeywords.cbegin(), kKeywords.cend(),
                         [&lower](const auto &k) { return lower == QStringView(k.first); });
        if (mapped == kKeywords.cend()) {
            parts.append(key + u'=' + rawValue);
            continue;
        }
        const QString odbcKey = QString::fromUtf16(mapped->second);
        QString value = rawValue;
        if (odbcKey == u"Server") {
            // "tcp:host,1433" is host and port.
            if (value.startsWith(u"tcp:", Qt::CaseInsensitive)) {
                value = value.mid(4);
            }
            const qsizetype comma = value.indexOf(u',');
            if (comma >= 0) {
                parts.append(QStringLiteral("Server=") + value.left(comma).trimmed());
                parts.append(QStringLiteral("Port=") + value.mid(comma + 1).trimmed());
                continue;
            }
        }
        parts.append(odbcKey + u'=' + value);
    }
    return parts.join(u';');
}

QCoro::Task<ChainContext> runDatabaseLookup(DatabaseLookupAction action, ChainContext context,
                                            ScanEntry scan, QThreadPool *pool)
{
    if (action.connectionString.isEmpty() || action.queryTemplate.isEmpty()) {
        co_return context.withVar(outputs::lookupResult(), action.defaultValue);
    }
    const ParameterizedQuery query =
        parameterizeQuery(action.queryTemplate, context.data, scan, context.vars);
    const QString connection = odbcConnectionString(action.dbType, action.connectionString);
    // The future is made in its own statement: GCC 12 destroys the temporaries of
    // a full-expression that holds co_await twice (here: the lambda's captures).
    QFuture<std::optional<QString>> future = QtConcurrent::run(pool, [connection, query] {
        return odbcFirstValue(connection, query.sql, query.parameters);
    });
    const std::optional<QString> found = co_await future;
    const QString result = found.value_or(QString()).trimmed();
    co_return context.withVar(outputs::lookupResult(),
                              result.isEmpty() ? action.defaultValue : result);
}
