#pragma once

#include "core/base/scan_time.h"
#include "records/trace.h"

#include <QList>
#include <QString>

// How recorded workflow runs are put into words on the Workflows tab. The texts
// here are the same in every language.
namespace tracedisplay {

inline constexpr int maxValueLength = 40;

// The age of a run: "12s ago", "5m ago", "3h ago" or "2d ago" (whole units, rounded
// down, of the distance between the two times in either direction).
QString relTime(const ScanTime &now, const ScanTime &then);

// `value` cut to its first 40 characters followed by "..." when longer.
QString cutValue(const QString &value);

// "\"input\" → \"output\"" with both values cut; for steps that changed the value.
QString changeText(const TraceStep &step);

// The first step of `steps` recorded for `actionId`; none without a list.
const TraceStep *stepFor(const QList<TraceStep> *steps, const QString &actionId);

// Whether an If step ran its then branch: its detail begins with "then".
bool ranThenBranch(const TraceStep &step);

} // namespace tracedisplay
