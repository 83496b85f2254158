#pragma once

#include <QByteArray>
#include <QImage>

// Draws `data` as a QR code (automatic version, error correction level L):
// black square modules on white, `size` pixels across, with at least `margin`
// pixels of quiet zone on every side. Modules are whole pixels, so the code is
// centred and the quiet zone grows by what does not divide evenly. A null image
// when the data does not fit in a QR code.
QImage renderQrCode(const QByteArray &data, int size = 220, int margin = 10);
