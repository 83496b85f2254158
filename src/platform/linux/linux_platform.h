#pragma once

#include "platform/platform_services.h"

#include <memory>

class X11KeystrokeSender;
class DBusNotifier;
class DesktopUrlOpener;
class ProcessSoundPlayer;
class QtClipboard;
class QtSerialPortWriter;

// Owns the Linux implementations of the platform services for the life of the
// station.
class LinuxPlatform {
public:
    LinuxPlatform();
    ~LinuxPlatform();

    // The services; `credentials` is passed through as the credential store.
    PlatformServices services(CredentialStore *credentials = nullptr) const;

private:
    std::unique_ptr<X11KeystrokeSender> m_keystrokes;
    std::unique_ptr<DBusNotifier> m_notifier;
    std::unique_ptr<ProcessSoundPlayer> m_sound;
    std::unique_ptr<QtClipboard> m_clipboard;
    std::unique_ptr<QtSerialPortWriter> m_serial;
    std::unique_ptr<DesktopUrlOpener> m_urlOpener;
};
