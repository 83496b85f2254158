#include "core/base/station_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

StationPaths StationPaths::resolve()
{
    QString root = qEnvironmentVariable("VIDEZER_HOME");
    if (root.isEmpty()) {
        root = QCoreApplication::applicationDirPath();
        const QFileInfo info(root);
        if (root.isEmpty() || !info.isWritable()) {
            root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        }
    }
    StationPaths paths;
    paths.dataDir = QDir(root).filePath(QStringLiteral("data"));
    paths.exportsDir = QDir(root).filePath(QStringLiteral("exports"));
    paths.logDir = defaultLogDir();
    return paths;
}

QString StationPaths::defaultLogDir()
{
    for (const char *name : {"TEMP", "TMP"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) {
            return value;
        }
    }
    return QDir::tempPath();
}

StationPaths StationPaths::under(const QString &root)
{
    StationPaths paths;
    paths.dataDir = QDir(root).filePath(QStringLiteral("data"));
    paths.exportsDir = QDir(root).filePath(QStringLiteral("exports"));
    paths.logDir = QDir(root).filePath(QStringLiteral("log"));
    return paths;
}

QString StationPaths::databaseFile() const
{
    return QDir(dataDir).filePath(QStringLiteral("videzer.db"));
}
