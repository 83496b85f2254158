#pragma once

#include "core/base/json_util.h"

#include <QString>

// A user-defined, named, ordered list of actions run on every accepted scan.
// The action list arrives with the full workflow model.
struct Workflow {
    QString id;
    QString name = QStringLiteral("Workflow");
    bool enabled = true;

    // Throws std::runtime_error with the decoding error's text when `json` is not
    // a valid workflow.
    static Workflow fromJson(const Json &json);
    Json toJson() const;
    Workflow deepCopy() const { return *this; }
};
