#include "export/export_file.h"

#include "export/export_error.h"

#include <QDir>
#include <QFileInfo>

QString exportFileName(const QString &configName, const ScanTime &now, const QString &extension)
{
    QString base = configName;
    for (QChar c : {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|'}) {
        base.replace(c, u'_');
    }
    const QString stamp = now.toLocal().toDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return base + u'_' + stamp + u'.' + extension;
}

void ensureExportFolder(const QString &folder)
{
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        throw ExportError(QStringLiteral("Could not create the folder %1.").arg(folder));
    }
}
