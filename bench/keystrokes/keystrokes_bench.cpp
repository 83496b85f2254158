// Typing speed into a real X11 window (private Xvfb + openbox) and the longest
// event-loop stall while a row is appended to a 50,000-row workbook.

#include "platform/linux/x11_keystroke_sender.h"
#include "workflow/writer_sender_actions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <xlsxwriter.h>

#include <cstdio>
#include <unistd.h>

#include "peers/x_session.h"

namespace {

void typingFigure(X11KeystrokeSender &sender, vzpeers::KeyTarget &target, const char *label,
                  const QString &text)
{
    target.take();
    QElapsedTimer timer;
    timer.start();
    sender.typeText(text);
    const QString got = target.receive(text, 60000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qsizetype chars = text.toUcs4().size();
    std::printf("%-34s %6lld chars  %8.3f s  %8.0f chars/s  intact: %s\n", label,
                static_cast<long long>(chars), seconds, chars / seconds,
                got == text ? "yes" : "NO");
}

void workbookStallFigure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xlsx"));
    lxw_workbook *workbook = workbook_new(path.toUtf8().constData());
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Scans");
    for (lxw_row_t row = 0; row < 50000; ++row) {
        worksheet_write_string(sheet, row, 0, "4006381333931", nullptr);
        worksheet_write_string(sheet, row, 1, "EAN13", nullptr);
        worksheet_write_string(sheet, row, 2, "Phone of the warehouse", nullptr);
        worksheet_write_number(sheet, row, 3, row, nullptr);
    }
    workbook_close(workbook);
    const qint64 sizeBefore = QFileInfo(path).size();

    AppendToExcelAction action;
    action.filePath = path;
    action.sheetName = QStringLiteral("Scans");
    ScanEntry scan;
    scan.rawValue = QStringLiteral("123");

    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    ticker.start();
    sinceTick.start();
    QElapsedTimer total;
    total.start();
    startWriterSenderAction(RuleAction(action), scan.rawValue, scan, {});
    while (QFileInfo(path).size() == sizeBefore && total.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double appendSeconds = total.nsecsElapsed() / 1e9;
    ticker.stop();
    waitForWriterSenderWork();
    std::printf("%-34s %8.3f s in the background, longest loop stall %.1f ms\n",
                "append 1 row to 50,000-row book", appendSeconds, longestGapNs / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    XInitThreads();
    QCoreApplication app(argc, argv);

    vzpeers::XSession session;
    if (!session.start()) {
        std::fprintf(stderr, "no X session: %s\n", qPrintable(session.error()));
        return 1;
    }
    {
        X11KeystrokeSender sender(session.displayName());
        vzpeers::KeyTarget target(session.displayName(), getpid());
        for (int i = 0; i < 300 && !(target.hasFocus() && sender.frontmostPid() == getpid()); ++i) {
            sender.activatePid(getpid());
            QThread::msleep(100);
        }
        if (!target.hasFocus()) {
            std::fprintf(stderr, "the target window did not get the focus\n");
            return 1;
        }
        QString ascii;
        for (int i = 0; i < 1000; ++i) {
            ascii += QChar(u'!' + (i * 7) % 94);
        }
        typingFigure(sender, target, "ASCII value", ascii);
        QString mixed;
        const QString piece = QStringLiteral("Grüße aus Köln, Ærø – 東京 €5 ");
        while (mixed.size() < 300) {
            mixed += piece;
        }
        typingFigure(sender, target, "value with non-ASCII characters", mixed);
    }
    session.stop();
    workbookStallFigure();
    return 0;
}
