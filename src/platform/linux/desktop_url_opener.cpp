#include "platform/linux/desktop_url_opener.h"

#include <QDesktopServices>
#include <QGuiApplication>

bool DesktopUrlOpener::open(const QUrl &url)
{
    if (!url.isValid() ||
        qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
