#include "export/csv_writer.h"

#include "export/export_error.h"

#include <QSaveFile>
#include <QStringEncoder>

namespace {

constexpr qsizetype kFlushSize = 1 << 20;

// Appends UTF-8 straight into the output buffer, with no temporary per cell. The encoder is
// stateless: half of a surrogate pair at the end of a cell becomes U+FFFD there instead of
// being held back and written into whatever comes next.
class Utf8Buffer {
public:
    Utf8Buffer() { m_bytes.reserve(kFlushSize + 4096); }

    void append(QStringView text)
    {
        const qsizetype used = m_bytes.size();
        m_bytes.resize(used + m_encoder.requiredSpace(text.size()));
        char *end = m_encoder.appendToBuffer(m_bytes.data() + used, text);
        m_bytes.resize(end - m_bytes.constData());
    }
    void append(char c) { m_bytes.append(c); }

    QByteArray &bytes() { return m_bytes; }

private:
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    QByteArray m_bytes;
};

[[noreturn]] void fail(const QIODevice &device, const QString &path)
{
    throw ExportError(QStringLiteral("Could not write %1: %2").arg(path, device.errorString()));
}

} // namespace

void writeCsv(const ExportTable &table, QIODevice &device, const QString &name)
{
    Utf8Buffer out;
    const auto flush = [&] {
        if (device.write(out.bytes()) != out.bytes().size()) {
            fail(device, name);
        }
        out.bytes().truncate(0);
    };
    for (qsizetype r = 0; r < table.rowCount; ++r) {
        for (qsizetype c = 0; c < table.columnCount; ++c) {
            if (c > 0) {
                out.append(',');
            }
            writeCsvField(table.cell(r, c), CsvQuoting::exportFile,
                          [&out](QStringView piece) { out.append(piece); });
        }
        out.append('\n');
        if (out.bytes().size() >= kFlushSize) {
            flush();
        }
    }
    flush();
}

void writeCsvFile(const ExportTable &table, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(file, path);
    }
    writeCsv(table, file, path);
    if (!file.commit()) {
        fail(file, path);
    }
}
