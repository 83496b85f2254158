/*
 * Finds errors in a workflow run by searching its tree of steps depth first.
 */
#include "records/trace.h"

#include <algorithm>

// A step that ran itself still counts when any descendant failed.
bool TraceStep::hasErrors() const
{
    return status == TraceStepStatus::error ||
           std::any_of(children.begin(), children.end(),
                       [](const TraceStep &child) { return child.hasErrors(); });
}

bool TraceEntry::hasErrors() const
{
    return std::any_of(steps.begin(), steps.end(),
                       [](const TraceStep &step) { return step.hasErrors(); });
}
