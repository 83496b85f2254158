#pragma once

#include <QString>

// Plays sounds without waiting for them. Failures are not reported.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    virtual void playFile(const QString &path) = 0;
    // A sine tone of the given pitch and length.
    virtual void beep(int frequencyHz, int durationMs) = 0;
};
