/*
 * Plays sound files through an external player and makes beeps by generating a WAV file first.
 * beep writes the tone into a temporary directory under a name made of frequency and duration,
 * then passes it to playFile, so a repeated beep reuses its file. The player is looked up again
 * for each sound and runs detached, so nothing waits for it or learns whether it succeeded.
 */
#include "platform/linux/process_sound_player.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int sampleRate = 44100;
constexpr int maxToneMs = 10000;

void appendLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray toneWav(int frequencyHz, int durationMs)
{
    const int frequency = std::clamp(frequencyHz, 1, sampleRate / 2);
    const int duration = std::clamp(durationMs, 1, maxToneMs);
    // 200 ms gives 8820 samples, hence 17640 bytes of data.
    const quint32 samples = static_cast<quint32>(qint64(sampleRate) * duration / 1000);
    const quint32 dataBytes = samples * 2;

    QByteArray wav;
    wav.reserve(44 + static_cast<qsizetype>(dataBytes));
    wav.append("RIFF");
    // Counts what follows this field except the samples: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data chunk's header.
    appendLe32(wav, 36 + dataBytes);
    wav.append("WAVEfmt ");
    appendLe32(wav, 16);
    appendLe16(wav, 1); // PCM
    appendLe16(wav, 1); // mono
    appendLe32(wav, sampleRate);
    appendLe32(wav, sampleRate * 2);
    appendLe16(wav, 2);
    appendLe16(wav, 16);
    wav.append("data");
    appendLe32(wav, dataBytes);

    // Short ramps at both ends keep the tone free of clicks.
    const double ramp = std::min(samples / 2.0, sampleRate * 0.005);
    for (quint32 i = 0; i < samples; ++i) {
        double gain = 0.5;
        if (ramp > 0) {
            // Gain rises from 0 over 5 ms (220.5 samples) and falls back to 0 at the last sample.
            // Tones under 10 ms ramp over half their length: 1 ms has 44 samples and a ramp of 22.
            gain *= std::min({1.0, i / ramp, (samples - 1 - i) / ramp});
        }
        const double value = gain * std::sin(2 * std::numbers::pi * frequency * i / sampleRate);
        // The cast to unsigned keeps the two's complement bits of negative samples.
        appendLe16(wav, static_cast<quint16>(static_cast<qint16>(std::lround(value * 32767))));
    }
    return wav;
}

ProcessSoundPlayer::ProcessSoundPlayer(QStringList searchPaths)
    : m_searchPaths(std::move(searchPaths))
{
}

QString ProcessSoundPlayer::playerProgram() const
{
    for (const auto *name : {"pw-play", "paplay", "aplay"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name), m_searchPaths);
        if (!found.isEmpty()) {
            return found;
        }
    }
    return {};
}

void ProcessSoundPlayer::playFile(const QString &path)
{
    const QString player = playerProgram();
    if (player.isEmpty() || path.isEmpty()) {
        return;
    }
    QProcess::startDetached(player, {path});
}

void ProcessSoundPlayer::beep(int frequencyHz, int durationMs)
{
    if (!m_toneDir.isValid()) {
        return;
    }
    const QString path =
        m_toneDir.filePath(QStringLiteral("tone-%1-%2.wav").arg(frequencyHz).arg(durationMs));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(toneWav(frequencyHz, durationMs)) < 0) {
            // A file left behind here would pass the exists check at the next beep and be played
            // as it is.
            file.remove();
            return;
        }
    }
    playFile(path);
}
