#include "core/base/file_names.h"

QString safeFileBaseName(const QString &name)
{
    QString base = name;
    for (QChar c : {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|'}) {
        base.replace(c, u'_');
    }
    return base;
}
