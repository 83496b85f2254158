#include "workflow/program_launcher.h"

#include <QProcess>
#include <QSet>

QStringList splitArguments(const QString &text)
{
    QStringList arguments;
    QString current;
    QChar quote;
    for (const QChar ch : text) {
        if (!quote.isNull()) {
            if (ch == quote) {
                quote = QChar();
            } else {
                current += ch;
            }
        } else if (ch == u' ' || ch == u'\t') {
            if (!current.isEmpty()) {
                arguments.append(current);
                current.clear();
            }
        } else if (ch == u'"' || ch == u'\'') {
            quote = ch;
        } else {
            current += ch;
        }
    }
    if (!current.isEmpty()) {
        arguments.append(current);
    }
    return arguments;
}

namespace {

// Watchers of the attached programs that still run. Each is kept reachable until
// its program ends; a program still running when the station exits is left
// running, as a detached one would be.
QSet<QProcess *> &runningPrograms()
{
    static auto *running = new QSet<QProcess *>;
    return *running;
}

void forget(QProcess *process)
{
    runningPrograms().remove(process);
    process->deleteLater();
}

} // namespace

bool launchProgram(const QString &program, const QString &argumentTemplate,
                   const std::function<QString(const QString &)> &resolve, bool attached)
{
    if (program.isEmpty()) {
        return false;
    }
    QStringList arguments = splitArguments(argumentTemplate);
    for (QString &argument : arguments) {
        argument = resolve(argument);
    }
    if (!attached) {
        return QProcess::startDetached(program, arguments);
    }
    auto *process = new QProcess();
    process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(process, &QProcess::readyRead, process, [process] { process->readAll(); });
    QObject::connect(process, &QProcess::finished, process, [process] { forget(process); });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             forget(process);
                         }
                     });
    runningPrograms().insert(process);
    process->start(program, arguments);
    return true;
}
