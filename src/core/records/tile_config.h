#pragma once

#include <QString>

// Which lines a scan tile shows. The field records arrive with the tile model.
struct TileConfig {
    static TileConfig defaults();
    // Never fails: unreadable text gives the defaults.
    static TileConfig fromJsonString(const QString &text);
    QString toJsonString() const;
    TileConfig deepCopy() const { return *this; }
};
