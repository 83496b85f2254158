#pragma once

#include <QUrl>

// Hands an address to the desktop to open in its default application (browser,
// mail program, file manager).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // False when the desktop could not take the address (no handler for it, no
    // desktop session).
    virtual bool open(const QUrl &url) = 0;
};
