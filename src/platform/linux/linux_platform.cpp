/*
 * Creates the Linux services once, in the constructor, and lends them out as a bundle of plain
 * pointers. The unique_ptrs keep ownership, so a bundle must not be used after this object is
 * gone. The credential store belongs to the caller and is passed on as given, null included.
 */
#include "platform/linux/linux_platform.h"

#include "platform/linux/dbus_notifier.h"
#include "platform/linux/desktop_url_opener.h"
#include "platform/linux/keystroke_sender_choice.h"
#include "platform/linux/process_sound_player.h"
#include "platform/linux/qt_clipboard.h"
#include "platform/linux/qt_serial_port_writer.h"

LinuxPlatform::LinuxPlatform(CredentialStore *credentials)
    : m_credentials(credentials),
      m_keystrokes(std::make_unique<KeystrokeSenderChoice>(
          QProcessEnvironment::systemEnvironment(), QDBusConnection::sessionBus(), credentials)),
      m_notifier(std::make_unique<DBusNotifier>()), m_sound(std::make_unique<ProcessSoundPlayer>()),
      m_clipboard(std::make_unique<QtClipboard>()),
      m_serial(std::make_unique<QtSerialPortWriter>()),
      m_urlOpener(std::make_unique<DesktopUrlOpener>())
{
}

// Defined here because unique_ptr needs the complete types, which the header only
// forward-declares.
LinuxPlatform::~LinuxPlatform() = default;

PlatformServices LinuxPlatform::services() const
{
    return PlatformServices{m_keystrokes.get(), m_notifier.get(), m_sound.get(),
                            m_clipboard.get(),  m_serial.get(),   m_credentials,
                            m_urlOpener.get()};
}
