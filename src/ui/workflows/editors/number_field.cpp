#include "ui/workflows/editors/number_field.h"

std::optional<qint64> numberFieldValue(const QString &text, const NumberRule &rule)
{
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    if (!ok) {
        return rule.fallback;
    }
    if (parsed < rule.minimum) {
        return std::nullopt;
    }
    return parsed;
}
