/*
 * Follows running exports and tells the user how each one ended. watch() counts an export and
 * attaches a watcher to its future; when that finishes, the progress dialog is closed and either a
 * success with a follow-up action or an error appears in a message bar. target() picks the bar at
 * that moment, so the message shows up where the user is then, not where the export began. Several
 * exports can run at once, each with its own watcher.
 */
#include "ui/scans/export_reporter.h"

#include "export/export_error.h"
#include "l10n/app_localizations.h"
#include "platform/url_opener.h"
#include "ui/controls/message_bar.h"
#include "ui/scans/export_progress_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QUrl>

ExportReporter::ExportReporter(QWidget *host)
    : QObject(host), m_host(host), m_hostBar(new MessageBar(host))
{
    m_hostBar->setObjectName(QStringLiteral("exportMessageBar"));
}

void ExportReporter::setPageBar(MessageBar *bar)
{
    m_pageBar = bar;
}

MessageBar *ExportReporter::target() const
{
    // Visibility is asked of the bar's parent, not of the bar, which may itself be hidden while it
    // has no message. The page bar must therefore have a parent widget.
    if (m_pageBar && m_pageBar->parentWidget()->isVisible()) {
        return m_pageBar;
    }
    return m_hostBar;
}

void ExportReporter::watch(QFuture<QString> future, Kind kind, UrlOpener *urlOpener,
                           QPointer<QDialog> progress)
{
    // Paired with the decrement in the finished handler; listeners get the new count both times.
    ++m_running;
    emit runningChanged(m_running);
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this,
            [this, watcher, kind, urlOpener, progress] {
                watcher->deleteLater();
                --m_running;
                emit runningChanged(m_running);
                // The dialog may be gone by now, which makes the pointer null, and the cast then
                // skips it. It refuses to close by itself, so finish() is what ends it.
                if (auto *dialog = qobject_cast<ExportProgressDialog *>(progress.data())) {
                    dialog->finish();
                }
                QString result;
                std::optional<QString> error;
                try {
                    // result() rethrows what the export threw. ExportError is caught first so that
                    // its own message is used instead of what().
                    result = watcher->future().result();
                } catch (const ExportError &failure) {
                    error = failure.message();
                } catch (const std::exception &failure) {
                    error = QString::fromUtf8(failure.what());
                }
                if (!error) {
                    reportSuccess(kind, result, urlOpener);
                    return;
                }
                const AppLocalizations &l10n = AppLocalizations::of(m_host);
                const bool file = kind == Kind::file;
                target()->showMessage(file ? l10n.videzerScansPageExportFailed(*error)
                                           : l10n.videzerScansPageGoogleExportFailed(*error),
                                      true, file ? fileFailedMs : googleFailedMs);
            });
    // Set only after the connection is made, so that a future that has already finished is still
    // reported.
    watcher->setFuture(future);
}

void ExportReporter::reportSuccess(Kind kind, const QString &result, UrlOpener *urlOpener)
{
    const AppLocalizations &l10n = AppLocalizations::of(m_host);
    // Chosen once and kept, so that a later failure to open the folder replaces the message in the
    // same bar. The guarded pointer turns null if that bar is destroyed.
    const QPointer<MessageBar> bar = target();
    // The action of an earlier success in this bar goes with its message.
    disconnect(bar.data(), &MessageBar::actionTriggered, this, nullptr);
    if (kind == Kind::googleSheets) {
        bar->showMessage(l10n.videzerScansPageGoogleExportSuccess(), false, 0,
                         l10n.videzerScansPageGoogleOpen());
        // For this kind the result is the address of the sheet; without an opener the action does
        // nothing. The opener is kept as a plain pointer and must outlive the message.
        connect(bar.data(), &MessageBar::actionTriggered, this, [urlOpener, result] {
            if (urlOpener) {
                urlOpener->open(QUrl(result));
            }
        });
        return;
    }
    bar->showMessage(l10n.videzerScansPageExportSuccess(QDir::toNativeSeparators(result)), false, 0,
                     l10n.videzerScansPageExportShow());
    connect(bar.data(), &MessageBar::actionTriggered, this, [this, bar, urlOpener, result] {
        // For a file the result is its path, and the action opens the folder around it:
        // /data/out/scans.csv leads to /data/out. A missing opener counts as a failure to open.
        const QString folder = QFileInfo(result).absolutePath();
        if ((!urlOpener || !urlOpener->open(QUrl::fromLocalFile(folder))) && bar) {
            // Stays until dismissed: the user needs the path to go there.
            bar->showMessage(AppLocalizations::of(m_host).videzerScansPageExportShowFailed(
                                 QDir::toNativeSeparators(folder)),
                             true, 0);
        }
    });
}
