#pragma once

#include "core/base/json_util.h"

#include <QList>
#include <QString>

// One export configuration. Columns, formats and rules arrive with the full
// export model.
struct ExportConfig {
    QString id;
    QString name;

    // Throws std::runtime_error with the decoding error's text.
    static ExportConfig fromJson(const Json &json);
    Json toJson() const;
    ExportConfig deepCopy() const { return *this; }

    // The configurations seeded into an empty store and after a reset.
    static QList<ExportConfig> defaultConfigs();
};
