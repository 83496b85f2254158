#!/usr/bin/env python3
"""Builds the message tables of the station from the catalogue files.

en.json is the reference catalogue: its keys become the MessageKey enumeration and
the typed accessors of AppLocalizationsMessages, so that a misspelt key does not
compile. Every other catalogue must carry exactly the same keys with the same
values; anything else stops the build with a message naming the file and key.

Catalogue form (JSON object, key order kept):
  "@@locale": "<code>"                        the language of the file
  "<key>": "text"                             fixed text or text with {values}
  "<key>": {"one": "...", "other": "..."}     plural message; selected by {count}
  "@<key>": {"placeholders": {"port": "int"}} en.json only: values that are numbers
                                              ({count} of a plural is always a number)

Usage: generate_messages.py <catalogue dir> <output dir> <lang>...  (en first)
"""

import json
import re
import sys
from pathlib import Path

# Plural forms a language may use. Chinese has only the other form.
PLURAL_FORMS = {"zh": ("other",)}
DEFAULT_PLURAL_FORMS = ("one", "other")

KEY_PATTERN = re.compile(r"^[a-z][A-Za-z0-9]*$")
PLACEHOLDER_PATTERN = re.compile(r"\{([A-Za-z][A-Za-z0-9]*)\}")

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char",
    "class", "concept", "const", "consteval", "constexpr", "constinit", "continue",
    "co_await", "co_return", "co_yield", "decltype", "default", "delete", "do", "double",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend",
    "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not",
    "nullptr", "operator", "or", "private", "protected", "public", "register", "requires",
    "return", "short", "signed", "sizeof", "static", "struct", "switch", "template", "this",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "while", "xor",
    # Members of the catalogue class itself.
    "text", "format", "localeName", "self",
}


class CatalogueError(Exception):
    pass


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=_no_duplicates)
    except (OSError, ValueError) as e:
        raise CatalogueError(f"{path}: {e}") from e


def _no_duplicates(pairs):
    result = {}
    for key, value in pairs:
        if key in result:
            raise ValueError(f"duplicate key {key!r}")
        result[key] = value
    return result


def placeholders(text, where):
    names = PLACEHOLDER_PATTERN.findall(text)
    # Braces that are not a placeholder would be read as syntax by the formatter.
    rest = PLACEHOLDER_PATTERN.sub("", text)
    if "{" in rest or "}" in rest:
        raise CatalogueError(f"{where}: stray brace in {text!r}")
    return names


def forms_of(value, where):
    """The texts of one message as {form: text}; 'text' for a non-plural message."""
    if isinstance(value, str):
        forms = {"text": value}
    elif isinstance(value, dict) and value and all(isinstance(v, str) for v in value.values()):
        forms = dict(value)
    else:
        raise CatalogueError(f"{where}: expected a text or an object of plural forms")
    for form, text in forms.items():
        if not text.strip():
            raise CatalogueError(f"{where}: empty text ({form})")
        if any(ord(c) < 0x20 and c not in "\n\t" for c in text):
            raise CatalogueError(f"{where}: control character in text ({form})")
    return forms


class Message:
    def __init__(self, key, forms, number_args):
        self.key = key
        self.plural = "text" not in forms
        self.forms = forms
        order = []
        if self.plural:
            order.append("count")
        for form in ("text", "other", "one"):
            for name in placeholders(forms.get(form, ""), key):
                if name not in order:
                    order.append(name)
        self.args = order
        self.number_args = set(number_args) | ({"count"} if self.plural else set())
        unknown = self.number_args - set(order)
        if unknown:
            raise CatalogueError(f"en.json: {key}: number values not in the text: {unknown}")
        for name in order:
            if name in CPP_KEYWORDS:
                raise CatalogueError(f"en.json: {key}: value name {name!r} is reserved")


def read_reference(path):
    data = load(path)
    if data.get("@@locale") != "en":
        raise CatalogueError(f"{path}: @@locale must be \"en\"")
    messages = []
    for key, value in data.items():
        if key.startswith("@"):
            continue
        if not KEY_PATTERN.match(key) or key in CPP_KEYWORDS:
            raise CatalogueError(f"{path}: unusable key {key!r}")
        forms = forms_of(value, f"{path}: {key}")
        if "text" not in forms and set(forms) != set(DEFAULT_PLURAL_FORMS):
            raise CatalogueError(f"{path}: {key}: a plural needs exactly 'one' and 'other'")
        meta = data.get("@" + key, {})
        number_args = [n for n, t in meta.get("placeholders", {}).items() if t == "int"]
        messages.append(Message(key, forms, number_args))
    for key in data:
        if key.startswith("@") and key != "@@locale" and key[1:] not in data:
            raise CatalogueError(f"{path}: {key} describes no message")
    return messages


def read_translation(path, lang, messages):
    data = load(path)
    if data.get("@@locale") != lang:
        raise CatalogueError(f"{path}: @@locale must be \"{lang}\"")
    keys = {k for k in data if k != "@@locale"}
    reference = {m.key for m in messages}
    missing = [m.key for m in messages if m.key not in keys]
    extra = sorted(keys - reference)
    if missing:
        raise CatalogueError(f"{path}: missing keys: {', '.join(missing)}")
    if extra:
        raise CatalogueError(f"{path}: keys not in en.json: {', '.join(extra)}")
    allowed = PLURAL_FORMS.get(lang, DEFAULT_PLURAL_FORMS)
    result = {}
    for m in messages:
        where = f"{path}: {m.key}"
        forms = forms_of(data[m.key], where)
        if m.plural:
            if set(forms) != set(allowed):
                raise CatalogueError(f"{where}: plural forms must be {list(allowed)}")
        elif "text" not in forms:
            raise CatalogueError(f"{where}: not a plural message in en.json")
        used = set()
        for form, text in forms.items():
            names = set(placeholders(text, where))
            if not names <= set(m.args):
                raise CatalogueError(f"{where}: unknown values {names - set(m.args)}")
            used |= names
        expected = set(m.args)
        if m.plural and "{count}" not in m.forms["other"]:
            # The count only chooses the form; it need not appear in the text.
            expected.discard("count")
            used.discard("count")
        if used != expected:
            raise CatalogueError(f"{where}: values {sorted(used)} differ from {sorted(expected)}")
        result[m.key] = forms
    return result


def cpp_u16(text):
    out = []
    for c in text:
        code = ord(c)
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif code < 0x80:
            out.append(c)
        elif code <= 0xFFFF:
            out.append(f"\\u{code:04X}")
        else:
            out.append(f"\\U{code:08X}")
    return 'u"' + "".join(out) + '"sv'


def comment_text(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("*/", "*\\/")


HEADER_NOTE = "// Generated from src/l10n/catalogues/*.json by generate_messages.py. Do not edit.\n"


def write_if_changed(path, content):
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.read_text(encoding="utf-8") == content:
        return
    path.write_text(content, encoding="utf-8")


def keys_header(messages):
    enumerators = "".join(f"    {m.key},\n" for m in messages)
    return f"""#pragma once
{HEADER_NOTE}
#include <QStringView>

#include <span>
#include <string_view>

// Every message of the catalogues, in the order of en.json.
enum class MessageKey : int {{
{enumerators}}};

inline constexpr int kMessageKeyCount = {len(messages)};

// A value inserted into a message: its name and whether it is a number.
struct MessageArgument {{
    std::string_view name;
    bool isNumber;
}};

// The shape of one message, the same in every language.
struct MessageSpec {{
    std::string_view name;
    bool plural;
    // In the order the typed accessor takes them; a plural's count comes first.
    std::span<const MessageArgument> arguments;
}};

// One message of one language. A plural keeps its other form in `other` and its
// one form in `one` (empty when the language has none); other messages use `other`.
struct MessageEntry {{
    std::u16string_view other;
    std::u16string_view one;
}};

const MessageSpec &messageSpec(MessageKey key);

// The texts of one language indexed by MessageKey; empty for an unknown code.
std::span<const MessageEntry> catalogueEntries(QStringView languageCode);
"""


def accessors_header(messages):
    parts = []
    for m in messages:
        if m.plural:
            doc = "".join(
                f"    /// {form}: \"{comment_text(m.forms[form])}\"\n" for form in ("one", "other"))
        else:
            doc = f"    /// \"{comment_text(m.forms['text'])}\"\n"
        if not m.args:
            parts.append(f"{doc}    QString {m.key}() const {{ return self().text(MessageKey::{m.key}); }}\n")
            continue
        params = ", ".join(
            f"qint64 {a}" if a in m.number_args else f"const QString &{a}" for a in m.args)
        values = ", ".join(f"{{QStringLiteral(\"{a}\"), {a}}}" for a in m.args)
        parts.append(
            f"{doc}    QString {m.key}({params}) const\n"
            f"    {{\n"
            f"        return self().format(MessageKey::{m.key}, {{{values}}});\n"
            f"    }}\n")
    body = "\n".join(parts)
    return f"""#pragma once
{HEADER_NOTE}
#include "l10n/message_keys.h"

#include <QString>
#include <QVariantHash>

// One typed accessor per message key. Fixed messages return their text; messages with
// values take them as arguments (numbers as qint64, the rest as text); plural messages
// take the count that chooses the form first. The comment above each accessor gives
// the English text.
template <class Catalogue> class AppLocalizationsMessages {{
public:
{body}
private:
    const Catalogue &self() const {{ return static_cast<const Catalogue &>(*this); }}
}};
"""


def data_source(messages, languages, translations):
    out = [HEADER_NOTE, '#include "l10n/message_keys.h"\n\n#include <array>\n\n',
           "using namespace std::literals;\n\nnamespace {\n\n"]
    for m in messages:
        if m.args:
            items = ", ".join(
                f"{{\"{a}\"sv, {'true' if a in m.number_args else 'false'}}}" for a in m.args)
            out.append(f"constexpr MessageArgument k_{m.key}[] = {{{items}}};\n")
    out.append("\nconstexpr std::array<MessageSpec, kMessageKeyCount> kSpecs{{\n")
    for m in messages:
        args = f"k_{m.key}" if m.args else "{}"
        out.append(f"    {{\"{m.key}\"sv, {'true' if m.plural else 'false'}, {args}}},\n")
    out.append("}};\n")
    for lang in languages:
        out.append(f"\nconstexpr std::array<MessageEntry, kMessageKeyCount> k_{lang}{{{{\n")
        for m in messages:
            forms = translations[lang][m.key]
            if "text" in forms:
                out.append(f"    {{{cpp_u16(forms['text'])}, {{}}}},\n")
            else:
                one = cpp_u16(forms["one"]) if "one" in forms else "{}"
                out.append(f"    {{{cpp_u16(forms['other'])}, {one}}},\n")
        out.append("}};\n")
    out.append("\n} // namespace\n\n")
    out.append("const MessageSpec &messageSpec(MessageKey key)\n{\n"
               "    return kSpecs[static_cast<std::size_t>(key)];\n}\n\n")
    out.append("std::span<const MessageEntry> catalogueEntries(QStringView languageCode)\n{\n")
    for lang in languages:
        out.append(f"    if (languageCode == u\"{lang}\") {{\n        return k_{lang};\n    }}\n")
    out.append("    return {};\n}\n")
    return "".join(out)


def main(argv):
    if len(argv) < 4 or argv[3] != "en":
        print(__doc__, file=sys.stderr)
        return 2
    source, target, languages = Path(argv[1]), Path(argv[2]), argv[3:]
    try:
        messages = read_reference(source / "en.json")
        translations = {"en": {m.key: m.forms for m in messages}}
        for lang in languages[1:]:
            translations[lang] = read_translation(source / f"{lang}.json", lang, messages)
    except CatalogueError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    write_if_changed(target / "l10n" / "message_keys.h", keys_header(messages))
    write_if_changed(target / "l10n" / "app_localizations_messages.h", accessors_header(messages))
    write_if_changed(target / "l10n" / "catalogue_data.cpp",
                     data_source(messages, languages, translations))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
