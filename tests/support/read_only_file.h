#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vztest {

// Makes a file read-only for every process, this one included: by its mode,
// and when this process may write anyway (it runs as root) by the immutable
// attribute, which needs the right to set it. holds() tells whether either
// worked. The file is writable again once this object is gone.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString &path) : m_path(path.toLocal8Bit())
    {
        struct stat info {};
        ::stat(m_path.constData(), &info);
        m_mode = info.st_mode & 07777;
        ::chmod(m_path.constData(), 0444);
        if (holds()) {
            return;
        }
        const int fd = ::open(m_path.constData(), O_RDONLY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ~ReadOnlyFile()
    {
        if (m_immutable) {
            const int fd = ::open(m_path.constData(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) {
                ::close(fd);
            }
        }
        ::chmod(m_path.constData(), m_mode);
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    bool holds() const
    {
        const int fd = ::open(m_path.constData(), O_WRONLY);
        if (fd < 0) {
            return true;
        }
        ::close(fd);
        return false;
    }

private:
    QByteArray m_path;
    mode_t m_mode = 0644;
    bool m_immutable = false;
};

} // namespace vztest
