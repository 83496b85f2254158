#pragma once

#include <QString>
#include <QUuid>

// A random version-4 UUID in its canonical 36-character lower-case form.
inline QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
