#pragma once

#include <QString>

// `name` with each of the characters that file systems reject in a name
// (\ / : * ? " < > |) replaced by "_"; everything else is kept.
QString safeFileBaseName(const QString &name);
