#pragma once

#include "core/base/scan_time.h"
#include "records/trace.h"

#include <QList>
#include <QString>

class AppLocalizations;

// How recorded workflow runs are put into words on the Workflows tab.
namespace tracedisplay {

inline constexpr int maxValueLength = 40;

// The age of a run: "12s ago", "5m ago", "3h ago" or "2d ago" in English (whole
// units, rounded down, of the distance between the two times in either direction).
QString relTime(const ScanTime &now, const ScanTime &then, const AppLocalizations &l10n);

// The label of a recorded property of a step ("file", "template"...) in the
// language of `l10n`; a property this version does not know keeps its name.
QString propertyLabel(const QString &name, const AppLocalizations &l10n);

// `value` cut to its first 40 characters followed by "..." when longer.
QString cutValue(const QString &value);

// "\"input\" → \"output\"" with both values cut; for steps that changed the value.
QString changeText(const TraceStep &step);

// The first step of `steps` recorded for `actionId`; none without a list.
const TraceStep *stepFor(const QList<TraceStep> *steps, const QString &actionId);

// Whether an If step ran its then branch: its detail begins with "then".
bool ranThenBranch(const TraceStep &step);

} // namespace tracedisplay
