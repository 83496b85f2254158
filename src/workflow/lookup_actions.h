#pragma once

#include "codec/csv.h"
#include "core/base/scan_entry.h"
#include "records/rule_action.h"
#include "workflow/chain_context.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class QThreadPool;

// The return field of the first line whose match field equals `matchText`, or
// nothing when no line matches or the matching line is too short.
std::optional<QString> findInCsvText(QStringView text, qint64 matchColumn, const QString &matchText,
                                     qint64 returnColumn, bool hasHeader);

// Sets `lookupResult` from a CSV file, read off the event loop; the default value
// stays when the file is missing, unreadable, not UTF-8 or has no match.
QCoro::Task<ChainContext> runCsvLookup(CsvLookupAction action, ChainContext context,
                                       ScanEntry scan);

// A query whose placeholders became `?` markers, with the values bound to them.
struct ParameterizedQuery {
    QString sql;
    QStringList parameters;

    bool operator==(const ParameterizedQuery &) const = default;
};

// Takes every placeholder ([value], [barcode], [rawValue], [symbology],
// [deviceName], [scanCount] and each output in `vars`) out of the template, left to
// right, together with single quotes directly around it, and puts a marker in its
// place. No resolved value ever becomes part of the SQL text.
ParameterizedQuery parameterizeQuery(const QString &queryTemplate, const QString &value,
                                     const ScanEntry &scan, const ChainVars &vars);

// The ODBC connection string for a configured one: for "sqlserver" without a
// Driver= key, the FreeTDS driver with the usual SQL Server keywords mapped to its
// own; anything else unchanged.
QString odbcConnectionString(const QString &dbType, const QString &connectionString);

// Sets `lookupResult` from the first column of the first row of the query, run on
// `pool`; the default value stays when there is no row, the value is empty or
// anything fails.
QCoro::Task<ChainContext> runDatabaseLookup(DatabaseLookupAction action, ChainContext context,
                                            ScanEntry scan, QThreadPool *pool);
