#pragma once

// Keeps the computer from sleeping while switched on. Switching is idempotent: the
// station applies its setting after every announced change.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;

    virtual void setEnabled(bool enabled) = 0;
    // Whether the system has been asked, and has agreed, to stay awake.
    virtual bool isHolding() const = 0;
};
