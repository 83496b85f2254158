// Typing speed into a real X11 window (private Xvfb + openbox), typing speed
// through the stand-in desktop portal on a private bus, and the longest
// event-loop stall while a row is appended to a 50,000-row workbook.

#include "platform/linux/portal_keystroke_sender.h"
#include "platform/linux/x11_keystroke_sender.h"
#include "workflow/writer_sender_actions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <xlsxwriter.h>

#include <cstdio>
#include <unistd.h>

#include "peers/portal_peer.h"
#include "support/private_bus.h"
// Last: Xlib defines macros that clash with names in other headers.
#include "peers/x_session.h"

namespace {

// The clock runs from before typeText until receive returns, so the rate covers the keys' way to
// the target window as well as the sending.
void typingFigure(X11KeystrokeSender &sender, vzpeers::KeyTarget &target, const char *label,
                  const QString &text)
{
    // Takes what the target already holds, so that keys from an earlier figure do not mix with
    // this text.
    target.take();
    QElapsedTimer timer;
    timer.start();
    sender.typeText(text);
    const QString got = target.receive(text, 60000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Counts code points, not UTF-16 units, so a character outside the BMP counts once.
    const qsizetype chars = text.toUcs4().size();
    std::printf("%-34s %6lld chars  %8.3f s  %8.0f chars/s  intact: %s\n", label,
                static_cast<long long>(chars), seconds, chars / seconds,
                got == text ? "yes" : "NO");
}

// The text the stand-in portal received, read back from its record of keysyms.
QString portalReceived(const QStringList &lines)
{
    // Only lines of the form "key <hex keysym> 1" add a character; the state 1 marks a press, so a
    // release does not double it.
    QString text;
    for (const QString &line : lines) {
        const QStringList parts = line.split(u' ');
        if (parts.size() != 3 || parts[0] != u"key" || parts[2] != u"1") {
            continue;
        }
        const uint keysym = parts[1].toUInt(nullptr, 16);
        char32_t ch = keysym;
        // Return becomes a newline. A keysym 0x01006771 loses its top byte and gives U+6771, 東,
        // while Latin-1 keysyms such as 0xfc for ü already equal their code point.
        if (keysym == 0xff0d) {
            ch = u'\n';
        } else if ((keysym & 0xff000000U) == 0x01000000U) {
            ch = keysym & 0xffffffU;
        }
        text += QString::fromUcs4(&ch, 1);
    }
    return text;
}

void portalFigure(PortalKeystrokeSender &sender, vzpeers::PortalPeer &peer, const char *label,
                  const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    // The outer optional stays empty until the answer arrives; the inner one then holds an error
    // text, or nothing on success. Declared before context, it is destroyed after it, so an answer
    // later than the timeout does not write into a dead variable.
    std::optional<std::optional<QString>> failure;
    QObject context;
    QCoro::connect(sender.type({text}), &context,
                   [&](std::optional<QString> answer) { failure = answer; });
    // The answers arrive through this thread's event loop, so it has to be run here; after 120 s
    // the figure is printed as not intact.
    while (!failure && timer.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The same peer serves three figures, so the match relies on recorded() yielding the lines of
    // this call alone.
    const QString got = portalReceived(peer.recorded());
    const qsizetype chars = text.toUcs4().size();
    std::printf("%-34s %6lld chars  %8.3f s  %8.0f chars/s  intact: %s\n", label,
                static_cast<long long>(chars), seconds, chars / seconds,
                failure && !*failure && got == text ? "yes" : "NO");
}

// Through the portal the station waits for the answer to every key event, as it
// does when typing for a scan; the consent is given before the clock starts.
bool portalFigures(const QString &ascii, const QString &mixed)
{
    // Declared first, so the bus outlives the peer, the connection and the sender that use it.
    vztest::PrivateBus bus;
    if (bus.address().isEmpty()) {
        std::fprintf(stderr, "no private D-Bus daemon\n");
        return false;
    }
    vzpeers::PortalPeer peer(QStringLiteral(VZ_SOURCE_DIR "/tests/peers/fake_portal.py"),
                             bus.address());
    if (!peer.isReady()) {
        std::fprintf(stderr, "the stand-in portal did not start\n");
        return false;
    }
    const QDBusConnection connection =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("bench"));
    InMemoryCredentialStore credentials;
    PortalKeystrokeSender sender(connection, 2, &credentials);
    // This single key bears the cost of the consent, which keeps it out of the two figures below.
    portalFigure(sender, peer, "portal: consent and first key", QStringLiteral("x"));
    portalFigure(sender, peer, "portal: ASCII value", ascii);
    portalFigure(sender, peer, "portal: value with non-ASCII chars", mixed);
    return true;
}

// A 1 ms timer ticks on this thread while the append runs; whatever blocks the event loop shows up
// as a longer gap between two ticks. Even an idle loop therefore reports about 1 ms, not 0.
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
    // libxlsxwriter writes the file in workbook_close, so the size is valid only from here on. A
    // changed size later signals that the append is done.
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
    // Started before the action, so time that startWriterSenderAction itself blocks this thread
    // counts in the first gap.
    sinceTick.start();
    QElapsedTimer total;
    total.start();
    startWriterSenderAction(RuleAction(action), scan.rawValue, scan, {});
    // A new QFileInfo each time avoids a cached size. An append that left the size unchanged would
    // run into the 60 s limit.
    while (QFileInfo(path).size() == sizeBefore && total.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double appendSeconds = total.nsecsElapsed() / 1e9;
    ticker.stop();
    // Waits outside the measured time, and before dir is destroyed and removes the workbook.
    waitForWriterSenderWork();
    std::printf("%-34s %8.3f s in the background, longest loop stall %.1f ms\n",
                "append 1 row to 50,000-row book", appendSeconds, longestGapNs / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to precede every other Xlib call in the process.
    XInitThreads();
    QCoreApplication app(argc, argv);

    QString ascii;
    for (int i = 0; i < 1000; ++i) {
        // Covers the 94 printable ASCII characters from ! to ~, without the space. As 7 and 94
        // share no factor, all 94 appear before one repeats: i = 0 gives !, i = 1 gives (, i = 14
        // gives %.
        ascii += QChar(u'!' + (i * 7) % 94);
    }
    QString mixed;
    const QString piece = QStringLiteral("Grüße aus Köln, Ærø – 東京 €5 ");
    // Appends whole pieces only: 28 characters each, so 11 copies and 308 characters.
    while (mixed.size() < 300) {
        mixed += piece;
    }

    vzpeers::XSession session;
    if (!session.start()) {
        std::fprintf(stderr, "no X session: %s\n", qPrintable(session.error()));
        return 1;
    }
    {
        // The inner block destroys the sender and the target before session.stop() ends their
        // display.
        X11KeystrokeSender sender(session.displayName());
        vzpeers::KeyTarget target(session.displayName(), getpid());
        // Asks for activation again every 100 ms, for some 30 s at most, until the window has the
        // focus and the sender sees this process in front. Keys typed earlier could go elsewhere.
        for (int i = 0; i < 300 && !(target.hasFocus() && sender.frontmostPid() == getpid()); ++i) {
            sender.activatePid(getpid());
            QThread::msleep(100);
        }
        if (!target.hasFocus()) {
            std::fprintf(stderr, "the target window did not get the focus\n");
            return 1;
        }
        typingFigure(sender, target, "ASCII value", ascii);
        typingFigure(sender, target, "value with non-ASCII characters", mixed);
    }
    session.stop();
    if (!portalFigures(ascii, mixed)) {
        return 1;
    }
    workbookStallFigure();
    return 0;
}
