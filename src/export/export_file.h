#pragma once

#include "core/base/scan_time.h"

#include <QString>

// The name of an export file: the configuration name with the characters that
// file systems reject (\ / : * ? " < > |) replaced by "_", then "_", the local
// wall-clock time as yyyyMMdd_HHmmss, ".", and the extension.
QString exportFileName(const QString &configName, const ScanTime &now, const QString &extension);

// Creates `folder` with every missing parent; throws ExportError when it cannot.
void ensureExportFolder(const QString &folder);
