// Time from one keystroke in an action editor's field to the repaint of that
// field, with a 300-action workflow open: every editor sits in a card of one
// scrolling column, and every keystroke refreshes all 300 editors, as the
// workflow editor does after each change. A plain line field without editors is
// measured in the same run as the reference. Goal: at most 16 ms.

#include "l10n/app_localizations.h"
#include "records/rule_action.h"
#include "ui/style/app_style.h"
#include "ui/workflows/action_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int actionCount = 300;
constexpr int keystrokes = 300;

// Notes when a watched widget paints.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

RuleAction actionAt(int i)
{
    switch (i % 11) {
    case 0:
        return RuleAction(AppendToCsvAction{});
    case 1:
        return RuleAction(HttpRequestAction{});
    case 2:
        return RuleAction(SendEmailAction{});
    case 3:
        return RuleAction(ManipulateAction{});
    case 4:
        return RuleAction(SendKeystrokesAction{});
    case 5:
        return RuleAction(CsvLookupAction{});
    case 6:
        return RuleAction(DatabaseLookupAction{});
    case 7:
        return RuleAction(StringEvalAction{});
    case 8:
        return RuleAction(ToastNotificationAction{});
    case 9:
        return RuleAction(SerialPortSendAction{});
    default:
        return RuleAction(AppendToFileAction{});
    }
}

struct Figures {
    double first, median, p95, max;
    long overGoal;
};

constexpr double goalMs = 16.0;

// Types `keystrokes` characters into `field` and times each until it has painted.
Figures typeAndTime(QLineEdit *field)
{
    PaintWatch watch;
    field->installEventFilter(&watch);
    field->setFocus();
    field->end(false);
    QApplication::processEvents();
    std::vector<double> times;
    // The first key is reported apart: it pays for one-time work of the run.
    double first = 0;
    for (int i = 0; i <= keystrokes; ++i) {
        watch.painted = false;
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(field, static_cast<char>('a' + i % 26));
        while (!watch.painted) {
            QApplication::processEvents(QEventLoop::AllEvents);
        }
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (i == 0) {
            first = ms;
        } else {
            times.push_back(ms);
        }
    }
    field->removeEventFilter(&watch);
    std::sort(times.begin(), times.end());
    const auto over =
        std::count_if(times.begin(), times.end(), [](double t) { return t > goalMs; });
    return {first, times[times.size() / 2], times[times.size() * 95 / 100], times.back(), over};
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The program's look, as the station puts it on the application.
    AppStyle::apply(false);

    QWidget reference;
    AppLocalizations::setLanguageFor(&reference, QStringLiteral("en"));
    auto *plain = new QLineEdit(&reference);
    reference.resize(600, 80);
    reference.show();
    const Figures base = typeAndTime(plain);

    QWidget window;
    AppLocalizations::setLanguageFor(&window, QStringLiteral("en"));
    auto *outer = new QVBoxLayout(&window);
    auto *scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    // In the window first, so the editors find their language.
    scroll->setWidget(column);
    QList<RuleAction> draft;
    for (int i = 0; i < actionCount; ++i) {
        draft.append(actionAt(i));
    }
    std::vector<ActionEditor *> editors;
    QElapsedTimer built;
    built.start();
    const auto refreshAll = [&editors] {
        for (ActionEditor *editor : editors) {
            editor->refresh();
        }
    };
    for (RuleAction &action : draft) {
        std::unique_ptr<ActionEditor> editor = createActionEditor(action, refreshAll, column);
        editors.push_back(editor.get());
        layout->addWidget(editor.release());
    }
    window.resize(900, 800);
    window.show();
    QApplication::processEvents();
    const double buildMs = static_cast<double>(built.nsecsElapsed()) / 1e6;

    // A field in the middle of the workflow, scrolled into view.
    ActionEditor *middle = editors[actionCount / 2];
    auto *field = middle->findChild<QLineEdit *>(QStringLiteral("template"));
    if (!field) {
        field = middle->findChild<QLineEdit *>();
    }
    scroll->ensureWidgetVisible(field);
    QApplication::processEvents();
    const Figures typed = typeAndTime(field);
    QElapsedTimer refreshing;
    refreshing.start();
    for (int i = 0; i < 100; ++i) {
        refreshAll();
    }
    const double refreshMs = static_cast<double>(refreshing.nsecsElapsed()) / 1e6 / 100;

    std::printf("action editors: %d editors built and shown in %.1f ms\n", actionCount, buildMs);
    std::printf("refreshing all %d editors: %.3f ms\n", actionCount, refreshMs);
    std::printf("keystroke to repaint, %d keys, plain line field (reference): first %.3f ms, then "
                "median %.3f ms, p95 %.3f ms, max %.3f ms\n",
                keystrokes, base.first, base.median, base.p95, base.max);
    std::printf("keystroke to repaint, %d keys, %d-action workflow refreshing every editor: "
                "first %.3f ms, then median %.3f ms, p95 %.3f ms, max %.3f ms, %ld over the goal "
                "of %.0f ms\n",
                keystrokes, actionCount, typed.first, typed.median, typed.p95, typed.max,
                typed.overGoal, goalMs);
    return typed.p95 <= goalMs ? 0 : 1;
}
