#include "workflow/template_resolver.h"

QString resolveTemplate(const QString &templateText, const QString &value, const ScanEntry &scan,
                        const ChainVars *vars)
{
    if (!templateText.contains(u'[')) {
        return templateText;
    }
    QString out = templateText;
    out.replace(QStringLiteral("[value]"), value);
    out.replace(QStringLiteral("[barcode]"), scan.rawValue);
    out.replace(QStringLiteral("[rawValue]"), scan.rawValue);
    out.replace(QStringLiteral("[symbology]"), scan.symbology);
    out.replace(QStringLiteral("[deviceName]"), scan.deviceName);
    out.replace(QStringLiteral("[scanCount]"), QString::number(scan.scanCount));
    if (vars) {
        for (const auto &[name, text] : vars->entries()) {
            out.replace(u'[' + name + u']', text);
        }
    }
    return out;
}
