#pragma once

#include "core/base/json_util.h"
#include "records/workflow_enums.h"

#include <QString>

#include <variant>

// Types a text template (no line feed is added).
struct TextKeystrokeStep {
    QString text;

    bool operator==(const TextKeystrokeStep &) const = default;
};

// Presses one special key with modifiers, `repeat` times.
struct SpecialKeystrokeStep {
    SpecialKey key = SpecialKey::tab;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    qint64 repeat = 1;

    bool operator==(const SpecialKeystrokeStep &) const = default;
};

// One step of a keystroke action; "kind" tells the two apart in JSON.
struct KeystrokeStep {
    std::variant<TextKeystrokeStep, SpecialKeystrokeStep> kind;

    // Throws std::runtime_error ("Unknown keystroke kind: …") when not a valid step.
    static KeystrokeStep fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const KeystrokeStep &) const = default;
};
