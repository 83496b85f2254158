#pragma once

#include "platform/platform_services.h"

#include <QHash>
#include <QList>
#include <QString>

// Recording stand-ins for the platform services, for tests of the code that
// uses them.

class FakeKeystrokeSender final : public KeystrokeSender {
public:
    using Press = NamedKeyPress;

    std::optional<qint64> frontPid;
    bool trusted = true;
    TypingRoute typingRoute = TypingRoute::xtest;
    // What every typing answers; set, it types nothing.
    std::optional<QString> failure;
    QList<qint64> activated;
    // Everything typed or pressed, in order: texts as they are, keys as Press.
    QStringList typed;
    QList<Press> pressed;
    // Texts and "<key>" markers in one sequence, to check the order of steps.
    QStringList events;

    std::optional<qint64> frontmostPid() override { return frontPid; }
    void activatePid(qint64 pid) override
    {
        activated.append(pid);
        events.append(QStringLiteral("<activate %1>").arg(pid));
    }
    QCoro::Task<std::optional<QString>> type(QList<KeyInput> inputs) override
    {
        if (failure) {
            events.append(QStringLiteral("<failed>"));
            // A copy: QCoro moves from a non-const lvalue it is given.
            co_return std::optional<QString>(failure);
        }
        for (const KeyInput &input : inputs) {
            if (const auto *text = std::get_if<QString>(&input)) {
                typed.append(*text);
                events.append(*text);
            } else {
                const Press &press = std::get<Press>(input);
                pressed.append(press);
                events.append(QStringLiteral("<key %1 x%2>")
                                  .arg(static_cast<int>(press.key))
                                  .arg(press.count));
            }
        }
        co_return std::nullopt;
    }
    bool isTrusted() override { return trusted; }
    TypingRoute route() override { return typingRoute; }
};

class FakeNotifier final : public Notifier {
public:
    QList<std::pair<QString, QString>> shown;
    void notify(const QString &title, const QString &message) override
    {
        shown.append({title, message});
    }
};

class FakeSoundPlayer final : public SoundPlayer {
public:
    QStringList files;
    QList<std::pair<int, int>> beeps;
    void playFile(const QString &path) override { files.append(path); }
    void beep(int frequencyHz, int durationMs) override { beeps.append({frequencyHz, durationMs}); }
};

class FakeClipboard final : public Clipboard {
public:
    QStringList texts;
    void setText(const QString &text) override { texts.append(text); }
};

class FakeSerialPortWriter final : public SerialPortWriter {
public:
    struct Write {
        QString port;
        qint32 baudRate;
        QByteArray bytes;
    };
    QList<Write> writes;
    void write(const QString &portName, qint32 baudRate, const QByteArray &bytes) override
    {
        writes.append({portName, baudRate, bytes});
    }
};

class FakeCredentialStore final : public CredentialStore {
public:
    QHash<QString, QString> secrets;
    // False stands for a store that fell back to memory for this run.
    bool persistent = true;
    QString read(const QString &key) override { return secrets.value(key); }
    void write(const QString &key, const QString &value) override { secrets.insert(key, value); }
    void remove(const QString &key) override { secrets.remove(key); }
    bool keepsSecretsAcrossRuns() const override { return persistent; }
};

class FakeUrlOpener final : public UrlOpener {
public:
    QList<QUrl> opened;
    // What open answers: whether the desktop took the address.
    bool takes = true;
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return takes;
    }
};

// All fakes together, with the services pointing at them.
struct FakePlatform {
    FakeKeystrokeSender keystrokes;
    FakeNotifier notifier;
    FakeSoundPlayer sound;
    FakeClipboard clipboard;
    FakeSerialPortWriter serial;
    FakeCredentialStore credentials;
    FakeUrlOpener urlOpener;

    PlatformServices services()
    {
        return {&keystrokes, &notifier, &sound, &clipboard, &serial, &credentials, &urlOpener};
    }
};
