/*
 * Carries a parsed command line to an exit status. Help, version and misuse are answered with
 * plain C streams before an application object exists; the other modes set the home, create a
 * QCoreApplication and go on to runStationCommand().
 */
#include "app/command_main.h"

#include "app/station_commands.h"
#include "core/base/station_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// Writes UTF-8 whatever the locale, and flushes so that the text is out when the call returns.
void writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QStringList programArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

void applyHomeOption(const CommandLine &line)
{
    if (line.home) {
        // The absolute path pins a relative folder to the directory the program was started in.
        qputenv("VIDEZER_HOME", QFile::encodeName(QDir(*line.home).absolutePath()));
    }
}

int runCommandLine(const CommandLine &line, int argc, char **argv)
{
    // argc may be 0, and argv[0] then holds no name.
    const QString program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()
                                     : QStringLiteral("Tarnwick_Videzer");
    switch (line.mode) {
    case CommandLine::Mode::help:
        writeTo(stdout, usageText(program));
        return 0;
    case CommandLine::Mode::version:
        writeTo(stdout, QStringLiteral("Tarnwick Videzer %1\n").arg(QStringLiteral(VZ_VERSION)));
        return 0;
    case CommandLine::Mode::misuse:
        writeTo(stderr,
                QStringLiteral("%1: %2\n\n%3").arg(program, line.error, usageText(program)));
        return 2;
    case CommandLine::Mode::station:
    case CommandLine::Mode::command:
        break;
    }
    // Comes before StationPaths::resolve(), so that the paths are worked out with the new home in
    // place.
    applyHomeOption(line);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick Videzer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VZ_VERSION));
    QFile out;
    QFile err;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return runStationCommand(line, StationPaths::resolve(), out, err);
}
