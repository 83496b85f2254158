#pragma once

#include "core/diag_log.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points the process-wide diagnostic log at a file in a temporary folder for the
// life of this object, without the echo to standard output, so a test can read
// what the code under test logged.
class CapturedLog {
public:
    CapturedLog() : m_savedTemp(qgetenv("TEMP"))
    {
        qputenv("TEMP", m_dir.path().toUtf8());
        DiagLog::instance().init();
        DiagLog::instance().setEchoToStdout(false);
    }
    ~CapturedLog()
    {
        DiagLog::instance().setEchoToStdout(true);
        if (m_savedTemp.isNull()) {
            qunsetenv("TEMP");
        } else {
            qputenv("TEMP", m_savedTemp);
        }
    }
    CapturedLog(const CapturedLog &) = delete;
    CapturedLog &operator=(const CapturedLog &) = delete;

    QString text()
    {
        DiagLog::instance().flush();
        return DiagLog::instance().tail();
    }
    qsizetype count(const QString &needle) { return text().count(needle); }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedTemp;
};
