#pragma once

#include <QString>

#include <limits>
#include <optional>

// How a number field of an action editor turns its text into a record value.
struct NumberRule {
    // Stored when the text is not an integer; without one the record keeps its value.
    std::optional<qint64> fallback;
    // A parsed value below this is ignored (the record keeps its value).
    qint64 minimum = std::numeric_limits<qint64>::min();

    // Unparsable text stores `value`.
    static constexpr NumberRule orFallback(qint64 value)
    {
        return {value, std::numeric_limits<qint64>::min()};
    }
    // Unparsable text, or a value below `minimum`, leaves the record alone.
    static constexpr NumberRule keepBelow(qint64 minimum) { return {std::nullopt, minimum}; }
};

// The value the text gives the record, or nothing when the record keeps its own.
// A text beyond the 64-bit range is not an integer. No value is clamped.
std::optional<qint64> numberFieldValue(const QString &text, const NumberRule &rule);
