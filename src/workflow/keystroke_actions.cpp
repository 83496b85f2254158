#include "workflow/keystroke_actions.h"

#include "records/action_error.h"
#include "workflow/template_resolver.h"

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>

namespace {

// Time for the window manager to raise the application and give it the focus.
constexpr auto activationSettle = std::chrono::milliseconds(25);

} // namespace

NamedKey namedKeyFor(SpecialKey key)
{
    // Both enumerations list the keys in the same order.
    static_assert(static_cast<int>(SpecialKey::f12) == static_cast<int>(NamedKey::f12));
    return static_cast<NamedKey>(static_cast<int>(key));
}

int clampedRepeat(qint64 repeat)
{
    return static_cast<int>(std::clamp<qint64>(repeat, 1, 100));
}

namespace {

// Types the inputs; a typing the desktop refused fails the action like any error.
QCoro::Task<> typeOrFail(KeystrokeSender *sender, QList<KeyInput> inputs)
{
    const std::optional<QString> failure = co_await sender->type(std::move(inputs));
    if (failure) {
        throw ActionError(*failure);
    }
}

} // namespace

QCoro::Task<> sendToWindow(KeystrokeSender *sender, std::optional<qint64> pid, QString value,
                           bool appendNewline)
{
    if (sender == nullptr || !pid) {
        co_return;
    }
    sender->activatePid(*pid);
    co_await QCoro::sleepFor(activationSettle);
    if (appendNewline) {
        value += u'\n';
    }
    if (!value.isEmpty()) {
        // A named list: GCC 12 cannot keep an initializer list's array across a
        // co_await in the same expression.
        const QList<KeyInput> inputs{value};
        co_await typeOrFail(sender, inputs);
    }
}

QCoro::Task<> sendKeystrokes(KeystrokeSender *sender, std::optional<qint64> pid,
                             SendKeystrokesAction action, ChainContext context, ScanEntry scan)
{
    if (sender == nullptr || !pid || action.steps.isEmpty()) {
        co_return;
    }
    sender->activatePid(*pid);
    co_await QCoro::sleepFor(activationSettle);
    // One typing for all steps, so no other typing comes between them.
    QList<KeyInput> inputs;
    for (const KeystrokeStep &step : action.steps) {
        if (const auto *text = std::get_if<TextKeystrokeStep>(&step.kind)) {
            const QString resolved = resolveTemplate(text->text, context.data, scan, &context.vars);
            if (!resolved.isEmpty()) {
                inputs.append(resolved);
            }
        } else if (const auto *key = std::get_if<SpecialKeystrokeStep>(&step.kind)) {
            inputs.append(NamedKeyPress{namedKeyFor(key->key),
                                        KeyModifiers{key->ctrl, key->shift, key->alt, key->meta},
                                        clampedRepeat(key->repeat)});
        }
    }
    if (!inputs.isEmpty()) {
        co_await typeOrFail(sender, std::move(inputs));
    }
}
