#include "ui/workflows/trace_display.h"

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace tracedisplay {

QString relTime(const ScanTime &now, const ScanTime &then)
{
    const qint64 seconds =
        std::llabs(now.microsecondsSinceEpoch() - then.microsecondsSinceEpoch()) / 1'000'000;
    if (seconds < 60) {
        return u"%1s ago"_s.arg(seconds);
    }
    if (seconds < 60 * 60) {
        return u"%1m ago"_s.arg(seconds / 60);
    }
    if (seconds < 24 * 60 * 60) {
        return u"%1h ago"_s.arg(seconds / (60 * 60));
    }
    return u"%1d ago"_s.arg(seconds / (24 * 60 * 60));
}

QString cutValue(const QString &value)
{
    return value.size() > maxValueLength ? value.left(maxValueLength) + u"..."_s : value;
}

QString changeText(const TraceStep &step)
{
    return u"\"%1\" \u2192 \"%2\""_s.arg(cutValue(step.inputValue), cutValue(step.outputValue));
}

const TraceStep *stepFor(const QList<TraceStep> *steps, const QString &actionId)
{
    if (!steps) {
        return nullptr;
    }
    for (const TraceStep &step : *steps) {
        if (step.actionId == actionId) {
            return &step;
        }
    }
    return nullptr;
}

bool ranThenBranch(const TraceStep &step)
{
    return step.detail.value_or(QString()).startsWith(u"then"_s);
}

} // namespace tracedisplay
