/*
 * Encodes the bytes with libqrencode and paints each dark module as a filled square on a white
 * image.
 */
#include "intake/qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

QImage renderQrCode(const QByteArray &data, int size, int margin)
{
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(data.size()),
                          reinterpret_cast<const unsigned char *>(data.constData()), 0,
                          QR_ECLEVEL_L),
        &QRcode_free);
    const int inner = size - 2 * margin;
    // Besides a failed encoding, this rejects a size that leaves less than one pixel per module,
    // where `unit` would be 0.
    if (!code || code->width <= 0 || inner < code->width) {
        return {};
    }
    const int modules = code->width;
    // With the default size and margin, a code of 21 modules gets 200 / 21 = 9 pixels each, 189 in
    // all, and starts at (220 - 189) / 2 = 15.
    const int unit = inner / modules;
    const int offset = (size - unit * modules) / 2;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The low bit of each byte tells whether the module is dark.
            if (code->data[y * modules + x] & 1) {
                painter.fillRect(offset + x * unit, offset + y * unit, unit, unit, Qt::black);
            }
        }
    }
    return image;
}
