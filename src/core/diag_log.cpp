#include "core/diag_log.h"

#include "core/base/station_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

DiagLog::DiagLog(const Clock &clock) : m_clock(clock) {}

DiagLog::~DiagLog() = default;

DiagLog &DiagLog::instance()
{
    static DiagLog log;
    return log;
}

QString DiagLog::directory()
{
    return StationPaths::defaultLogDir();
}

void DiagLog::init()
{
    const QString path = QDir(directory()).filePath(fileName());
    auto file = std::make_unique<QFile>(path);
    const bool opened = file->open(QIODevice::WriteOnly | QIODevice::Append);
    QMutexLocker lock(&m_mutex);
    if (m_file) {
        m_file->flush();
    }
    m_path = path;
    if (!opened) {
        m_file.reset();
        return;
    }
    m_file = std::move(file);
    writeRaw(QStringLiteral("=== session started pid=%1 ===\n")
                 .arg(QCoreApplication::applicationPid())
                 .toUtf8());
}

void DiagLog::log(const QString &message)
{
    const QString line = m_clock.now().toLocal().toIso() + QStringLiteral(" [TW-VIDEZER] ") +
                         mask(message) + QLatin1Char('\n');
    const QByteArray utf8 = line.toUtf8();
    QMutexLocker lock(&m_mutex);
    if (m_echo) {
        std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
        std::fflush(stdout);
    }
    writeRaw(utf8);
}

void DiagLog::err(const QString &context, const QString &error,
                  const std::optional<QString> &stackTrace)
{
    log(QStringLiteral("ERROR ") + context + QStringLiteral(": ") + error);
    if (stackTrace) {
        const QByteArray block =
            (QStringLiteral("  ") + mask(*stackTrace) + QLatin1Char('\n')).toUtf8();
        QMutexLocker lock(&m_mutex);
        writeRaw(block);
    }
}

void DiagLog::err(const QString &context, const std::exception &error,
                  const std::optional<QString> &stackTrace)
{
    err(context, QString::fromUtf8(error.what()), stackTrace);
}

void DiagLog::writeRaw(const QByteArray &utf8)
{
    if (m_file) {
        // A failed write is dropped: the log never fails its caller.
        m_file->write(utf8);
    }
}

void DiagLog::flush()
{
    QMutexLocker lock(&m_mutex);
    if (m_file) {
        m_file->flush();
    }
}

QString DiagLog::tail()
{
    QString path;
    {
        QMutexLocker lock(&m_mutex);
        if (m_path.isEmpty()) {
            return QString();
        }
        if (m_file) {
            m_file->flush();
        }
        path = m_path;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // Malformed UTF-8 becomes replacement characters rather than failing the read.
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    // A terminator ends a line; it does not start an empty one.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    if (lines.size() > tailLineCount) {
        lines = lines.mid(lines.size() - tailLineCount);
    }
    return lines.join(QLatin1Char('\n'));
}

QString DiagLog::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_file ? m_path : QString();
}

void DiagLog::setEchoToStdout(bool echo)
{
    QMutexLocker lock(&m_mutex);
    m_echo = echo;
}

QString DiagLog::mask(const QString &text)
{
    static const QRegularExpression urlHost(QStringLiteral(R"(https?://[^/\s\)]+)"));
    static const QRegularExpression address(QStringLiteral(R"(address\s*=\s*[^,\s]+)"));
    QString masked = text;
    masked.replace(urlHost, QStringLiteral("<host>"));
    masked.replace(address, QStringLiteral("address = <host>"));
    return masked;
}
