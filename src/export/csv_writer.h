#pragma once

#include "codec/csv.h"
#include "export/export_table.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// Writes the table as UTF-8 CSV without byte-order mark: cells joined by ",",
// every row ended by one line feed. The text goes to a temporary file beside
// `path` that replaces `path` only once complete, so a failure leaves no partial
// file. Throws ExportError with the reason.
void writeCsvFile(const ExportTable &table, const QString &path);

// Writes the same text to an open device (standard output, a pipe). `name` names
// the device in the error. Throws ExportError with the reason.
void writeCsv(const ExportTable &table, QIODevice &device, const QString &name);
