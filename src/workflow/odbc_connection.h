#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Runs `sql` through unixODBC with `parameters` bound in order to its `?` markers
// and returns the first column of the first row as text: empty for SQL NULL or no
// row, nothing when connecting, preparing or running fails (the reason goes to
// `error` when given). Blocks; call it off the event loop.
std::optional<QString> odbcFirstValue(const QString &connectionString, const QString &sql,
                                      const QStringList &parameters, QString *error = nullptr);
