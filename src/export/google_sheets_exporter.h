#pragma once

#include "export/export_engine.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>

class UrlOpener;

// Where the Google services are reached: Google's own addresses, each replaced
// by its environment variable when that is set (a test peer, a proxy).
struct GoogleEndpoints {
    QUrl authorization; // VIDEZER_GOOGLE_AUTH_URL
    QUrl token;         // VIDEZER_GOOGLE_TOKEN_URL
    QUrl sheets;        // VIDEZER_GOOGLE_SHEETS_URL, the API's base address

    static GoogleEndpoints fromEnvironment();
};

// How GoogleSheetsExporter reaches Google and how long it waits.
struct GoogleSheetsOptions {
    GoogleEndpoints endpoints = GoogleEndpoints::fromEnvironment();
    // From opening the consent page to the end of the code exchange.
    std::chrono::milliseconds signInLimit = std::chrono::seconds(300);
    // Longest wait for one answer of a Google service.
    std::chrono::milliseconds transferTimeout = std::chrono::seconds(60);
    // Bound of one request body when writing the values; Google refuses
    // very large requests, so the rows go out in consecutive range writes.
    qsizetype maxRequestBytes = 4 * 1024 * 1024;
    // The authorities trusted for the token and Sheets addresses instead of
    // the system's, when not empty (a test peer's own authority).
    QString caFile;
};

// Signs in to the user's Google account with the user's own OAuth client, and
// exports a batch to a new spreadsheet there. Holds no state: every call makes
// and closes its own HTTP client, which goes through the proxy the environment
// names (https_proxy, no_proxy). Failures throw ExportError with the text to show.
class GoogleSheetsExporter {
public:
    using Options = GoogleSheetsOptions;

    // The most cells a Google spreadsheet holds.
    static constexpr qint64 cellLimit = 10'000'000;
    static constexpr const char *sheetName = "Sheet1";

    // `urlOpener` shows the consent page; it must outlive the calls.
    explicit GoogleSheetsExporter(UrlOpener *urlOpener = nullptr, Options options = {});

    // Runs the loopback sign-in and answers the refresh token.
    QCoro::Task<QString> authenticate(QString clientId, QString clientSecret) const;

    // Creates a spreadsheet named after the configuration, writes the table of
    // the scans into it and answers its web address. A spreadsheet already
    // created stays when a later step fails.
    QCoro::Task<QString> exportBatch(QString clientId, QString clientSecret, ExportConfig config,
                                     QString refreshToken, QList<ScanEntry> scans,
                                     WorkflowOutputs workflowOutputs) const;

    static QUrl spreadsheetUrl(const QString &spreadsheetId);

private:
    UrlOpener *m_urlOpener;
    Options m_options;
};

// The JSON body {"values": [...]} of one range write: the rows of `table` from
// `firstRow` on, every cell a JSON string, until the body reaches `maxBytes` (at
// least one row). Answers the row after the last one written.
qsizetype appendValuesBody(QByteArray &body, const ExportTable &table, qsizetype firstRow,
                           qsizetype maxBytes);
