#pragma once

#include "core/base/scan_entry.h"
#include "records/rule_action.h"
#include "workflow/chain_context.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

class QNetworkAccessManager;

// The Content-Type sent with a POST: "; charset=utf-8" is added to text and XML
// media types that name no charset.
QString requestContentType(const QString &contentType);

// Decodes a response body by the charset of its Content-Type: "application/json"
// without one is UTF-8, no or an unknown charset is ISO-8859-1. Nothing when the
// body is not valid in its charset.
std::optional<QString> decodeResponseBody(const QByteArray &body, const QString &contentType);

// Sets `httpResponse` to the trimmed body of the response, whatever its status,
// or to "" on a bad URL, a connection failure, a time-out or an undecodable body.
QCoro::Task<ChainContext> runHttpRequest(HttpRequestAction action, ChainContext context,
                                         ScanEntry scan, QNetworkAccessManager *network);
