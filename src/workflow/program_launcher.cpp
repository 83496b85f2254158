#include "workflow/program_launcher.h"

#include <QProcess>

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
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             process->deleteLater();
                         }
                     });
    process->start(program, arguments);
    return true;
}
