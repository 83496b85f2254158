#pragma once

#include "platform/sound_player.h"

#include <QStringList>
#include <QTemporaryDir>

// Plays sound files with the first of pw-play, paplay and aplay found, started
// detached. A beep is a generated WAV tone played the same way.
class ProcessSoundPlayer final : public SoundPlayer {
public:
    // Where to look for the players; empty means $PATH.
    explicit ProcessSoundPlayer(QStringList searchPaths = {});

    void playFile(const QString &path) override;
    void beep(int frequencyHz, int durationMs) override;

    // The player that will be used, or an empty text when none is installed.
    QString playerProgram() const;

private:
    QStringList m_searchPaths;
    QTemporaryDir m_toneDir;
};

// A 16-bit mono PCM WAV file holding a sine tone. The frequency is clamped to
// what the sample rate can carry and the length to 10 seconds.
QByteArray toneWav(int frequencyHz, int durationMs);
