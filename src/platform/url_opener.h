#pragma once

#include <QUrl>

// Hands an address to the desktop to open in its default application (browser,
// mail program, file manager). Failures are not reported back.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    virtual void open(const QUrl &url) = 0;
};
