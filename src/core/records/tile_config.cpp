#include "core/records/tile_config.h"

TileConfig TileConfig::defaults()
{
    return {};
}

TileConfig TileConfig::fromJsonString(const QString &)
{
    return defaults();
}

QString TileConfig::toJsonString() const
{
    return QStringLiteral("{\"fields\":[]}");
}
