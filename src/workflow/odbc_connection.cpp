#include "workflow/odbc_connection.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <vector>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC must use UTF-16 SQLWCHAR");

namespace {

// Owns one ODBC handle.
class Handle {
public:
    Handle(SQLSMALLINT type, SQLHANDLE parent) : m_type(type)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &m_handle))) {
            m_handle = SQL_NULL_HANDLE;
        }
    }
    ~Handle()
    {
        if (m_handle != SQL_NULL_HANDLE) {
            SQLFreeHandle(m_type, m_handle);
        }
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    SQLHANDLE get() const { return m_handle; }
    SQLSMALLINT type() const { return m_type; }
    explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }

private:
    SQLSMALLINT m_type;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

SQLWCHAR *wide(const QString &s)
{
    return const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(s.utf16()));
}

QString diagnostics(const Handle &handle)
{
    QStringList messages;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER nativeError = 0;
        SQLWCHAR text[512] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(handle.type(), handle.get(), record, state, &nativeError,
                                          text, 512, &length))) {
            break;
        }
        messages.append(QString::fromUtf16(reinterpret_cast<const char16_t *>(text),
                                           qMin<qsizetype>(length, 511)));
    }
    return messages.join(u"; ");
}

std::optional<QString> fail(QString *error, const QString &what, const Handle &handle)
{
    if (error) {
        *error = what + QStringLiteral(": ") + diagnostics(handle);
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> odbcFirstValue(const QString &connectionString, const QString &sql,
                                      const QStringList &parameters, QString *error,
                                      const OdbcTimeouts &timeouts)
{
    Handle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    if (!env) {
        if (error) {
            *error = QStringLiteral("ODBC is not available");
        }
        return std::nullopt;
    }
    SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    Handle dbc(SQL_HANDLE_DBC, env.get());
    if (!dbc) {
        return fail(error, QStringLiteral("Cannot allocate a connection"), env);
    }
    // ODBC counts whole seconds, and 0 means no limit at all.
    const auto seconds = [](std::chrono::seconds s) {
        return reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max<qint64>(s.count(), 1)));
    };
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, seconds(timeouts.login), 0);
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_CONNECTION_TIMEOUT, seconds(timeouts.query), 0);
    const QString connection = connectionString;
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc.get(), nullptr, wide(connection), SQL_NTS, nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT))) {
        return fail(error, QStringLiteral("Cannot connect"), dbc);
    }
    std::optional<QString> result;
    {
        Handle stmt(SQL_HANDLE_STMT, dbc.get());
        const QString statement = sql;
        if (stmt) {
            SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT, seconds(timeouts.query), 0);
        }
        if (!stmt) {
            result = fail(error, QStringLiteral("Cannot allocate a statement"), dbc);
        } else if (!SQL_SUCCEEDED(SQLPrepareW(stmt.get(), wide(statement), SQL_NTS))) {
            result = fail(error, QStringLiteral("Cannot prepare the query"), stmt);
        } else {
            // Values and their length indicators must stay put until SQLExecute.
            QStringList values = parameters;
            std::vector<SQLLEN> lengths(static_cast<std::size_t>(values.size()));
            bool bound = true;
            for (qsizetype i = 0; i < values.size() && bound; ++i) {
                const QString &v = values[i];
                lengths[static_cast<std::size_t>(i)] =
                    static_cast<SQLLEN>(v.size() * sizeof(SQLWCHAR));
                bound = SQL_SUCCEEDED(SQLBindParameter(
                    stmt.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                    SQL_WVARCHAR, static_cast<SQLULEN>(qMax<qsizetype>(v.size(), 1)), 0, wide(v),
                    lengths[static_cast<std::size_t>(i)], &lengths[static_cast<std::size_t>(i)]));
            }
            if (!bound) {
                result = fail(error, QStringLiteral("Cannot bind a parameter"), stmt);
            } else if (!SQL_SUCCEEDED(SQLExecute(stmt.get()))) {
                result = fail(error, QStringLiteral("The query failed"), stmt);
            } else {
                result = QString();
                const SQLRETURN fetched = SQLFetch(stmt.get());
                if (fetched == SQL_NO_DATA) {
                    // No row: an empty result.
                } else if (!SQL_SUCCEEDED(fetched)) {
                    result = fail(error, QStringLiteral("Cannot read the result"), stmt);
                } else {
                    // Long values arrive in pieces; each call returns the next one.
                    QString text;
                    SQLWCHAR buffer[1024];
                    for (;;) {
                        SQLLEN indicator = 0;
                        const SQLRETURN got = SQLGetData(stmt.get(), 1, SQL_C_WCHAR, buffer,
                                                         sizeof(buffer), &indicator);
                        if (got == SQL_NO_DATA || indicator == SQL_NULL_DATA) {
                            break;
                        }
                        if (!SQL_SUCCEEDED(got)) {
                            result = fail(error, QStringLiteral("Cannot read the result"), stmt);
                            break;
                        }
                        const qsizetype capacity = qsizetype(sizeof(buffer) / sizeof(SQLWCHAR)) - 1;
                        const qsizetype units =
                            indicator == SQL_NO_TOTAL ||
                                    indicator / qsizetype(sizeof(SQLWCHAR)) > capacity
                                ? capacity
                                : indicator / qsizetype(sizeof(SQLWCHAR));
                        text +=
                            QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), units);
                        if (got == SQL_SUCCESS) {
                            break;
                        }
                    }
                    if (result) {
                        result = text;
                    }
                }
            }
        }
    }
    SQLDisconnect(dbc.get());
    return result;
}
