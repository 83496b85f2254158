#pragma once

#include "platform/url_opener.h"

// Opens addresses through the desktop's handlers (xdg-open and friends, as Qt
// finds them). Does nothing when the station runs without a GUI application.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override;
};
