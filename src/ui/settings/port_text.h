#pragma once

#include <QString>
#include <QValidator>

#include <optional>

// The rules of the port field. Digits of any script count as their value and
// spaces are dropped, so a pasted "７４００" or " 7400 " becomes "7400". Any other
// character, or a number above 65535, refuses the edit. An empty text is allowed.
std::optional<QString> acceptedPortText(const QString &proposed);

// Applies acceptedPortText to a line field: a refused edit leaves the previous text.
class PortValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};
