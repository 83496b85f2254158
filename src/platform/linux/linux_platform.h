#pragma once

#include "platform/platform_services.h"

#include <memory>

class KeystrokeSenderChoice;
class DBusNotifier;
class DesktopUrlOpener;
class ProcessSoundPlayer;
class QtClipboard;
class QtSerialPortWriter;

// Owns the Linux implementations of the platform services for the life of the
// station.
class LinuxPlatform {
public:
    // `credentials` is the credential store of the services; the keystroke sender
    // keeps the desktop's consent to typing there.
    explicit LinuxPlatform(CredentialStore *credentials = nullptr);
    ~LinuxPlatform();

    PlatformServices services() const;

private:
    CredentialStore *m_credentials;
    std::unique_ptr<KeystrokeSenderChoice> m_keystrokes;
    std::unique_ptr<DBusNotifier> m_notifier;
    std::unique_ptr<ProcessSoundPlayer> m_sound;
    std::unique_ptr<QtClipboard> m_clipboard;
    std::unique_ptr<QtSerialPortWriter> m_serial;
    std::unique_ptr<DesktopUrlOpener> m_urlOpener;
};
