/*
 * Tests an X11 or Wayland display by making a real connection and closing it at once, so nothing
 * stays open after either call.
 */
#include "app/display_probe.h"

#include <QDir>
#include <QFile>

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace displayprobe {

bool canOpenX11(const QString &display)
{
    // The local array keeps the bytes alive while Xlib reads them. A null name makes Xlib use
    // DISPLAY itself.
    const QByteArray name = display.toLocal8Bit();
    Display *connection = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!connection) {
        return false;
    }
    XCloseDisplay(connection);
    return true;
}

bool canConnectWayland(const QString &display)
{
    const QString path = QDir::isAbsolutePath(display)
                             ? display
                             : QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(display);
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address = {};
    // The >= leaves room for the closing zero that the cleared struct supplies: with Linux's 108
    // bytes, a path of 107 is the longest accepted.
    if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

} // namespace displayprobe
