#include "ui/workflows/trace_display.h"

#include "l10n/app_localizations.h"

#include <QHash>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace tracedisplay {

QString relTime(const ScanTime &now, const ScanTime &then, const AppLocalizations &l10n)
{
    const qint64 seconds =
        std::llabs(now.microsecondsSinceEpoch() - then.microsecondsSinceEpoch()) / 1'000'000;
    if (seconds < 60) {
        return l10n.workflowsAgeSeconds(seconds);
    }
    if (seconds < 60 * 60) {
        return l10n.workflowsAgeMinutes(seconds / 60);
    }
    if (seconds < 24 * 60 * 60) {
        return l10n.workflowsAgeHours(seconds / (60 * 60));
    }
    return l10n.workflowsAgeDays(seconds / (24 * 60 * 60));
}

QString propertyLabel(const QString &name, const AppLocalizations &l10n)
{
    static const QHash<QString, MessageKey> labels{
        {u"baud"_s, MessageKey::workflowsTracePropBaud},
        {u"dur"_s, MessageKey::workflowsTracePropDur},
        {u"duration"_s, MessageKey::workflowsTracePropDuration},
        {u"exe"_s, MessageKey::workflowsTracePropExe},
        {u"file"_s, MessageKey::workflowsTracePropFile},
        {u"freq"_s, MessageKey::workflowsTracePropFreq},
        {u"host"_s, MessageKey::workflowsTracePropHost},
        {u"message"_s, MessageKey::workflowsTracePropMessage},
        {u"method"_s, MessageKey::workflowsTracePropMethod},
        {u"op"_s, MessageKey::workflowsTracePropOp},
        {u"param"_s, MessageKey::workflowsTracePropParam},
        {u"port"_s, MessageKey::workflowsTracePropPort},
        {u"query"_s, MessageKey::workflowsTracePropQuery},
        {u"sheet"_s, MessageKey::workflowsTracePropSheet},
        {u"steps"_s, MessageKey::workflowsTracePropSteps},
        {u"subject"_s, MessageKey::workflowsTracePropSubject},
        {u"table"_s, MessageKey::workflowsTracePropTable},
        {u"template"_s, MessageKey::workflowsTracePropTemplate},
        {u"title"_s, MessageKey::workflowsTracePropTitle},
        {u"to"_s, MessageKey::workflowsTracePropTo},
        {u"url"_s, MessageKey::workflowsTracePropUrl},
        {u"value"_s, MessageKey::workflowsTracePropValue},
    };
    const auto label = labels.constFind(name);
    return label == labels.cend() ? name : l10n.text(*label);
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
