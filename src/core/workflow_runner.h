#pragma once

#include "core/base/scan_entry.h"
#include "records/trace.h"
#include "records/workflow.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

using TraceRecorder = std::function<void(const TraceEntry &trace)>;
using OutputRecorder =
    std::function<void(const QString &scanId, const QString &workflowId, const QString &output)>;

// What AppState hands accepted scans to. The rule engine implements it; core
// tests give it a recorder.
class WorkflowRunner {
public:
    virtual ~WorkflowRunner() = default;

    // Returns at once; the workflows run later on the same event loop, one after
    // the other. `traceRecorder` is empty when activity recording is off.
    virtual void evaluateAll(const QList<Workflow> &workflows, const ScanEntry &scan,
                             std::optional<qint64> foregroundHwnd, TraceRecorder traceRecorder,
                             OutputRecorder outputRecorder) = 0;
};
