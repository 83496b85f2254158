#pragma once

#include "platform/clipboard.h"

// The desktop clipboard through Qt. Does nothing when the station runs without
// a GUI application (headless).
class QtClipboard final : public Clipboard {
public:
    void setText(const QString &text) override;
};
