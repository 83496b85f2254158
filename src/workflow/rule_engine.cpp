#include "workflow/rule_engine.h"

#include "core/diag_log.h"
#include "records/action_error.h"
#include "workflow/action_environment.h"
#include "workflow/action_kinds.h"
#include "workflow/action_trace.h"
#include "workflow/http_request_action.h"
#include "workflow/keystroke_actions.h"
#include "workflow/lookup_actions.h"
#include "workflow/value_actions.h"
#include "workflow/writer_sender_actions.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <limits>

struct RuleEngine::Shared {
    PlatformServices services;
    const Clock *clock = nullptr;
    QNetworkAccessManager network;
    // Database lookups block a thread for as long as the server takes; they get
    // their own pool so they cannot starve the CSV lookups of the global one.
    QThreadPool lookupPool;
    int running = 0;
};

namespace {

using Shared = RuleEngine::Shared;

struct RunEnvironment {
    ActionEnvironment actions;
    std::shared_ptr<Shared> shared;
};

// What one action gives the chain: the next context at once, or the work the
// chain waits for before it goes on.
using Step = std::variant<ChainContext, QCoro::Task<ChainContext>>;

QCoro::Task<ChainContext> runChain(QList<RuleAction> actions, ChainContext c,
                                   const RunEnvironment &env);

QCoro::Task<ChainContext> sleepThen(qint64 ms, ChainContext c)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_return c;
}

QCoro::Task<ChainContext> finishThen(QCoro::Task<> work, ChainContext c)
{
    co_await std::move(work);
    co_return c;
}

const QList<RuleAction> &chosenBranch(const IfAction &branch, const ChainContext &c)
{
    return evaluateIfCondition(branch.condition, c) ? branch.thenActions : branch.elseActions;
}

// One handler per kind or group of kinds; see action_kinds.h.
struct Dispatch {
    const RuleAction &action;
    const ChainContext &c;
    const RunEnvironment &env;

    const ScanEntry &scan() const { return env.actions.scan; }

    Step operator()(const ManipulateAction &a) const
    {
        return c.withData(applyManipulate(a, c.data));
    }
    Step operator()(const StringEvalAction &a) const { return evaluateString(a, c, scan()); }
    Step operator()(const RegexEvalAction &a) const { return evaluateRegex(a, c); }

    Step operator()(const DelayAction &a) const
    {
        if (a.durationMs < 1) {
            return c;
        }
        return sleepThen(std::min<qint64>(a.durationMs, std::numeric_limits<int>::max()), c);
    }
    Step operator()(const CsvLookupAction &a) const { return runCsvLookup(a, c, scan()); }
    Step operator()(const DatabaseLookupAction &a) const
    {
        return runDatabaseLookup(a, c, scan(), &env.shared->lookupPool);
    }
    Step operator()(const HttpRequestAction &a) const
    {
        return runHttpRequest(a, c, scan(), &env.shared->network);
    }
    // The keystroke actions leave the chain's context as it is; they fail only when
    // the desktop refuses the typing.
    Step operator()(const SendToWindowAction &a) const
    {
        return finishThen(sendToWindow(env.actions.services.keystrokes, env.actions.foregroundHwnd,
                                       c.data, a.appendNewline),
                          c);
    }
    Step operator()(const SendKeystrokesAction &a) const
    {
        return finishThen(sendKeystrokes(env.actions.services.keystrokes,
                                         env.actions.foregroundHwnd, a, c, scan()),
                          c);
    }

    template <StartedKind Kind> Step operator()(const Kind &) const
    {
        startWriterSenderAction(action, c.data, scan(), env.actions.services, *env.actions.clock);
        return c;
    }

    Step operator()(const IfAction &a) const { return runChain(chosenBranch(a, c), c, env); }
};

// Runs the action; an error it raises before its first wait is thrown here, a
// later one when the returned work is awaited.
Step dispatch(const RuleAction &action, const ChainContext &c, const RunEnvironment &env)
{
    return std::visit(Dispatch{action, c, env}, action.kind);
}

// Without tracing an error ends the chain and propagates to the workflow.
QCoro::Task<ChainContext> runChain(QList<RuleAction> actions, ChainContext c,
                                   const RunEnvironment &env)
{
    for (const RuleAction &action : actions) {
        Step step = dispatch(action, c, env);
        if (auto *now = std::get_if<ChainContext>(&step)) {
            c = std::move(*now);
        } else {
            c = co_await std::move(std::get<QCoro::Task<ChainContext>>(step));
        }
    }
    co_return c;
}

// With tracing an error becomes an error step and ends only this chain; its
// final context is the one reached before the failing action.
QCoro::Task<ChainContext> runTracedChain(QList<RuleAction> actions, ChainContext c,
                                         const RunEnvironment &env, QList<TraceStep> *steps)
{
    for (const RuleAction &action : actions) {
        TraceStep step;
        step.inputValue = c.data;
        step.actionId = action.id;

        if (const auto *branch = action.as<IfAction>()) {
            const bool holds = evaluateIfCondition(branch->condition, c);
            const QList<RuleAction> &chosen = holds ? branch->thenActions : branch->elseActions;
            step.detail = holds ? QStringLiteral("then") : QStringLiteral("else");
            if (chosen.isEmpty()) {
                *step.detail += QStringLiteral(" (empty)");
            } else {
                c = co_await runTracedChain(chosen, c, env, &step.children);
            }
            step.outputValue = c.data;
            steps->append(std::move(step));
            continue;
        }

        step.props = actionProps(action, c, env.actions.scan);
        std::optional<ChainContext> next;
        std::optional<QString> error;
        try {
            Step run = dispatch(action, c, env);
            if (auto *now = std::get_if<ChainContext>(&run)) {
                next = std::move(*now);
            } else {
                next = co_await std::move(std::get<QCoro::Task<ChainContext>>(run));
            }
        } catch (const ActionError &e) {
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (error) {
            step.status = TraceStepStatus::error;
            step.outputValue = c.data;
            step.detail = *error;
            steps->append(std::move(step));
            co_return c;
        }
        c = std::move(*next);
        step.outputValue = c.data;
        step.detail = actionDetail(action, c);
        steps->append(std::move(step));
    }
    co_return c;
}

QCoro::Task<> runWorkflows(const RunEnvironment &env, QList<Workflow> workflows,
                           TraceRecorder traceRecorder, OutputRecorder outputRecorder)
{
    const ScanEntry &scan = env.actions.scan;
    for (const Workflow &workflow : workflows) {
        if (!workflow.enabled) {
            continue;
        }
        const ChainContext initial{scan.rawValue, {}};
        ChainContext final = initial;
        if (traceRecorder) {
            TraceEntry trace;
            trace.scanId = scan.id;
            trace.workflowId = workflow.id;
            trace.rawValue = scan.rawValue;
            final = co_await runTracedChain(workflow.actions, initial, env, &trace.steps);
            trace.timestamp = env.shared->clock->now().toLocal();
            traceRecorder(trace);
        } else {
            try {
                final = co_await runChain(workflow.actions, initial, env);
            } catch (const std::exception &) {
                // Any failure makes the run's output the raw value.
                final = initial;
            }
        }
        if (outputRecorder) {
            outputRecorder(scan.id, workflow.id, final.data);
        }
    }
}

// The run is started and never awaited, so nothing else would see what escapes
// it: the error is logged here, and the count drops however the run ends.
QCoro::Task<> runScan(std::shared_ptr<Shared> shared, QList<Workflow> workflows, ScanEntry scan,
                      std::optional<qint64> foregroundHwnd, TraceRecorder traceRecorder,
                      OutputRecorder outputRecorder)
{
    const auto countDown = qScopeGuard([shared] { --shared->running; });
    const RunEnvironment env{{scan, foregroundHwnd, shared->services, shared->clock}, shared};
    try {
        co_await runWorkflows(env, std::move(workflows), std::move(traceRecorder),
                              std::move(outputRecorder));
    } catch (const std::exception &e) {
        DiagLog::instance().err(QStringLiteral("Workflow run for scan %1").arg(scan.id), e);
    } catch (...) {
        DiagLog::instance().err(QStringLiteral("Workflow run for scan %1").arg(scan.id),
                                QStringLiteral("unknown error"));
    }
}

} // namespace

RuleEngine::RuleEngine(PlatformServices services, const Clock &clock, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->services = services;
    m_shared->clock = &clock;
    m_shared->lookupPool.setMaxThreadCount(8);
}

RuleEngine::~RuleEngine() = default;

void RuleEngine::init()
{
    // The keystroke sender handed in with the platform services binds its desktop
    // functions when it is created, so there is nothing left to bind here.
}

void RuleEngine::evaluateAll(const QList<Workflow> &workflows, const ScanEntry &scan,
                             std::optional<qint64> foregroundHwnd, TraceRecorder traceRecorder,
                             OutputRecorder outputRecorder)
{
    // A run without an enabled workflow does nothing: it is not worth a turn of
    // the loop for every scan.
    if (std::none_of(workflows.cbegin(), workflows.cend(),
                     [](const Workflow &w) { return w.enabled; })) {
        return;
    }
    ++m_shared->running;
    // The list is copied now, so later edits of the station's workflows do not
    // reach this run; the run itself starts on the next turn of the loop.
    QMetaObject::invokeMethod(
        &m_shared->network,
        [shared = m_shared, workflows, scan, foregroundHwnd,
         traceRecorder = std::move(traceRecorder),
         outputRecorder = std::move(outputRecorder)]() mutable {
            runScan(shared, std::move(workflows), std::move(scan), foregroundHwnd,
                    std::move(traceRecorder), std::move(outputRecorder));
        },
        Qt::QueuedConnection);
}

bool RuleEngine::matchExportGroup(const ConditionGroup &group, const ScanEntry &scan)
{
    return ::matchExportGroup(group, scan);
}

QString RuleEngine::applyManipulate(const ManipulateAction &action, const QString &text)
{
    return ::applyManipulate(action, text);
}

bool RuleEngine::isMacAccessibilityTrusted() const
{
    return m_shared->services.keystrokes && m_shared->services.keystrokes->isTrusted();
}

int RuleEngine::runsInProgress() const
{
    return m_shared->running;
}
