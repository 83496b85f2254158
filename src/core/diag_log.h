#pragma once

#include "core/base/clock.h"

#include <QFile>
#include <QMutex>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

// Append-only diagnostic text log that survives restarts and travels with support
// requests. Every entry is also echoed to standard output. Host names of URLs and
// `address =` values are masked before anything is written, so a log handed to
// support carries no server names or peer addresses. Logging never fails to the
// caller: a log that cannot be opened degrades to standard output only.
class DiagLog {
public:
    static constexpr int tailLineCount = 2000;

    explicit DiagLog(const Clock &clock = Clock::system());
    ~DiagLog();
    DiagLog(const DiagLog &) = delete;
    DiagLog &operator=(const DiagLog &) = delete;

    // The process-wide log.
    static DiagLog &instance();

    // The folder of the log file: the station's default log folder, read now.
    static QString directory();
    static QString fileName() { return QStringLiteral("tw_videzer_diag.log"); }

    // Opens (creating when missing) the log file for appending and writes the start
    // line. Calling it again reopens the file in the folder chosen now.
    void init();

    void log(const QString &message);
    // "ERROR <context>: <error>", then the masked stack trace as its own block.
    void err(const QString &context, const QString &error,
             const std::optional<QString> &stackTrace = std::nullopt);
    void err(const QString &context, const std::exception &error,
             const std::optional<QString> &stackTrace = std::nullopt);

    // Hands buffered lines to the file system.
    void flush();

    // The last 2000 lines of the file joined by line feeds; "" when there is no file.
    QString tail();

    // Path of the open log file; empty when init has not run or failed.
    QString filePath() const;

    // Standard output echo; tests that write thousands of lines turn it off.
    void setEchoToStdout(bool echo);

    // Replaces URL hosts with "<host>" and `address = value` with "address = <host>".
    static QString mask(const QString &text);

private:
    void writeRaw(const QByteArray &utf8);

    const Clock &m_clock;
    mutable QMutex m_mutex;
    QString m_path;
    std::unique_ptr<QFile> m_file;
    bool m_echo = true;
};
