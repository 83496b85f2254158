#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// How long a database may take to let us log in and to answer the statement. A
// server that stalls must not hold a worker thread (and every database action queued
// behind it) for ever.
struct OdbcTimeouts {
    std::chrono::seconds login{15};
    std::chrono::seconds query{30};
};

// Runs `sql` through unixODBC with `parameters` bound in order to its `?` markers
// and returns the first column of the first row as text: empty for SQL NULL or no
// row, nothing when connecting, preparing or running fails or takes longer than
// `timeouts` allow (the reason goes to `error` when given). Blocks; call it off the
// event loop.
std::optional<QString> odbcFirstValue(const QString &connectionString, const QString &sql,
                                      const QStringList &parameters, QString *error = nullptr,
                                      const OdbcTimeouts &timeouts = {});
