#include "workflow/file_appenders.h"

#include "core/descriptor_shortage.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

QString appendBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        descriptorShortage::note(QStringLiteral("appending to a file"), errno);
        return file.errorString();
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        return file.errorString();
    }
    return {};
}

QByteArray csvLine(const QStringList &fields)
{
    QStringList escaped;
    escaped.reserve(fields.size());
    for (const QString &field : fields) {
        escaped.append(csvAppendField(field));
    }
    return escaped.join(u',').toUtf8() + '\n';
}

} // namespace

QString appendLineToTextFile(const QString &path, const QString &text)
{
    return appendBytes(path, text.toUtf8() + '\n');
}

QString appendToCsvFile(const QString &path, const QStringList &headers, bool writeHeader,
                        const QStringList &fields)
{
    const bool existed = QFileInfo::exists(path);
    QByteArray bytes;
    if (!existed && writeHeader && !headers.isEmpty()) {
        bytes += csvLine(headers);
    }
    bytes += csvLine(fields);
    // One write for header and data line, so a failed open leaves no half file.
    return appendBytes(path, bytes);
}
