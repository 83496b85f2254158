#include "export/export_file.h"

#include "core/base/file_names.h"
#include "export/export_error.h"

#include <QDir>
#include <QFileInfo>

QString exportFileName(const QString &configName, const ScanTime &now, const QString &extension)
{
    const QString stamp = now.toLocal().toDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return safeFileBaseName(configName) + u'_' + stamp + u'.' + extension;
}

void ensureExportFolder(const QString &folder)
{
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        throw ExportError(QStringLiteral("Could not create the folder %1.").arg(folder));
    }
}
