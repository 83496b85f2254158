#pragma once

#include "core/base/clock.h"
#include "core/workflow_runner.h"
#include "platform/platform_services.h"
#include "records/conditions.h"
#include "records/rule_action.h"

#include <QObject>

#include <memory>

// Runs the workflows of each accepted scan on the event loop. Each scan's run is
// a coroutine: workflows of one scan run one after the other, and runs of
// different scans interleave at every wait (a delay, a lookup, an HTTP request).
class RuleEngine : public QObject, public WorkflowRunner {
    Q_OBJECT
public:
    explicit RuleEngine(PlatformServices services = {}, const Clock &clock = Clock::system(),
                        QObject *parent = nullptr);
    ~RuleEngine() override;

    // Binds the platform operations of the keystroke actions; later calls do nothing.
    void init();

    void evaluateAll(const QList<Workflow> &workflows, const ScanEntry &scan,
                     std::optional<qint64> foregroundHwnd, TraceRecorder traceRecorder,
                     OutputRecorder outputRecorder) override;

    static bool matchExportGroup(const ConditionGroup &group, const ScanEntry &scan);
    static QString applyManipulate(const ManipulateAction &action, const QString &text);
    // Whether the station may post synthetic keystrokes.
    bool isMacAccessibilityTrusted() const;

    // Scans whose runs were scheduled and have not reported their last output.
    int runsInProgress() const;

    struct Shared;

private:
    // Shared with running coroutines, so a run outlives the engine safely.
    std::shared_ptr<Shared> m_shared;
};
