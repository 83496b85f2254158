#pragma once

#include <QDialog>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

class MessageBar;
class UrlOpener;
class QWidget;

// Watches the exports of batches and tells their outcome once, where the user is:
// in the message bar of the Scans page while one is shown, else in a bar of its
// own over `host` (the shell's page area). It outlives the pages, so an export
// that ends after its page was left or built again is still reported.
class ExportReporter : public QObject {
    Q_OBJECT

public:
    enum class Kind { file, googleSheets };
    static constexpr int fileFailedMs = 6000;
    static constexpr int googleFailedMs = 8000;

    explicit ExportReporter(QWidget *host);

    // Reports `future` when it ends: its result is the file's path or the
    // spreadsheet's address, its exception the failure. `urlOpener` serves the
    // success's action; a `progress` dialog is finished when the export ends.
    void watch(QFuture<QString> future, Kind kind, UrlOpener *urlOpener,
               QPointer<QDialog> progress = {});
    int running() const { return m_running; }

    // The bar of the Scans page now built; outcomes go there while it is shown.
    void setPageBar(MessageBar *bar);
    // The bar over the host, for outcomes while no Scans page is shown.
    MessageBar *hostBar() const { return m_hostBar; }

signals:
    void runningChanged(int running);

private:
    MessageBar *target() const;
    void reportSuccess(Kind kind, const QString &result, UrlOpener *urlOpener);

    QWidget *m_host;
    MessageBar *m_hostBar;
    QPointer<MessageBar> m_pageBar;
    int m_running = 0;
};
