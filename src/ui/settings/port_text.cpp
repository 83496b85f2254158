#include "ui/settings/port_text.h"

namespace {

constexpr int kHighestPort = 65535;

} // namespace

std::optional<QString> acceptedPortText(const QString &proposed)
{
    QString digits;
    digits.reserve(proposed.size());
    for (const QChar c : proposed) {
        if (c.isSpace()) {
            continue;
        }
        const int value = c.digitValue();
        if (c.category() != QChar::Number_DecimalDigit || value < 0) {
            return std::nullopt;
        }
        digits.append(QChar(u'0' + value));
    }
    // Leading zeros cannot make a long text small, so the length alone refuses a
    // huge paste before it is parsed.
    QStringView significant(digits);
    while (significant.size() > 1 && significant.front() == u'0') {
        significant = significant.mid(1);
    }
    if (significant.size() > 5 || (!significant.isEmpty() && significant.toInt() > kHighestPort)) {
        return std::nullopt;
    }
    return digits;
}

QValidator::State PortValidator::validate(QString &input, int &pos) const
{
    const std::optional<QString> accepted = acceptedPortText(input);
    if (!accepted) {
        return Invalid;
    }
    if (*accepted != input) {
        pos = std::min<int>(pos, accepted->size());
        input = *accepted;
    }
    return Acceptable;
}
