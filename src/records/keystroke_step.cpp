/*
 * Converts one keystroke step to and from JSON, with "kind" selecting between typed text and a
 * special key. Reading checks the tag before the other keys, and writing emits the same keys that
 * reading looks up.
 */
#include "records/keystroke_step.h"

#include "records/record_json.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

KeystrokeStep KeystrokeStep::fromJson(const Json &json)
{
    recordjson::requireObject(json, "keystroke step");
    const auto kindIt = json.find("kind");
    if (kindIt == json.end() || !kindIt->is_string()) {
        throw std::runtime_error("keystroke step has no text \"kind\"");
    }
    const QString kind = QString::fromStdString(kindIt->get<std::string>());
    if (kind == u"text") {
        return {TextKeystrokeStep{.text = recordjson::text(json, "text", QString())}};
    }
    if (kind == u"key") {
        SpecialKeystrokeStep step;
        // The values passed here match the member defaults of SpecialKeystrokeStep: tab, no
        // modifiers, one press.
        step.key = recordjson::enumeration(json, "key", SpecialKey::tab, &specialKeyFromName);
        step.ctrl = recordjson::flag(json, "ctrl", false);
        step.shift = recordjson::flag(json, "shift", false);
        step.alt = recordjson::flag(json, "alt", false);
        step.meta = recordjson::flag(json, "meta", false);
        step.repeat = recordjson::integer(json, "repeat", 1);
        return {step};
    }
    throw std::runtime_error("Unknown keystroke kind: " + kind.toStdString());
}

Json KeystrokeStep::toJson() const
{
    Json j = Json::object();
    if (const auto *text = std::get_if<TextKeystrokeStep>(&kind)) {
        j["kind"] = "text";
        j["text"] = text->text;
        return j;
    }
    // The text case has returned, so the variant must hold the key step. With a third alternative,
    // std::get would throw std::bad_variant_access.
    const auto &key = std::get<SpecialKeystrokeStep>(kind);
    j["kind"] = "key";
    j["key"] = enumName(key.key);
    j["ctrl"] = key.ctrl;
    j["shift"] = key.shift;
    j["alt"] = key.alt;
    j["meta"] = key.meta;
    j["repeat"] = key.repeat;
    return j;
}
