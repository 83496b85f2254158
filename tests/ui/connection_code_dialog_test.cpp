/*
 * Opens the connection code dialog for several network identities and reads the code back from the
 * screen with the external program zbarimg. decode() turns a picture into the bytes of its code,
 * and infoTexts() gathers the labels listed beside it. The first test compares both with the
 * payload and the expected texts under a dark palette. The second uses an identity too large for
 * any QR code and expects the dialog to fall back to a scrolling list.
 */
#include "ui/shell/connection_code_dialog.h"

#include "l10n/app_localizations.h"
#include "support/test_env.h"
#include "ui/style/app_style.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Decodes every code in the image with zbarimg; nothing when none is found.
std::optional<QByteArray> decode(const QImage &image)
{
    // The directory and the picture in it are deleted on every return.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"code.png"_s);
    if (!image.save(file)) {
        return std::nullopt;
    }
    QProcess zbar;
    // The raw option leaves out the name of the code type that zbarimg puts before each result, so
    // the output can be compared with the payload byte by byte.
    zbar.start(u"zbarimg"_s, {u"--quiet"_s, u"--raw"_s, u"-Sbinary"_s, file});
    // Waiting also fails when the program cannot be started, and the exit code is not 0 when no
    // code was found. Both give an empty result, which is unequal to any payload.
    if (!zbar.waitForFinished(20000) || zbar.exitCode() != 0) {
        return std::nullopt;
    }
    QByteArray text = zbar.readAllStandardOutput();
    if (text.endsWith('\n')) {
        text.chop(1); // zbarimg ends each result with a line break
    }
    return text;
}

// The labels come in the order of the widget tree, so comparing the list also checks the order of
// the rows. The dialog must have a child named infoBox.
QStringList infoTexts(const ConnectionCodeDialog &dialog)
{
    QStringList texts;
    const QWidget *box = dialog.findChild<QWidget *>(u"infoBox"_s);
    for (const QLabel *label : box->findChildren<QLabel *>()) {
        texts.append(label->text());
    }
    return texts;
}

// One identity with the settings passed beside it. An empty info list skips the comparison of the
// label texts, as "many addresses" does.
struct DialogCase {
    const char *name;
    NetworkIdentity identity;
    bool bluetooth;
    QString nameOverride;
    QStringList info;
};

TEST(ConnectionCodeDialog, ShowsACodeThatDecodesToThePayloadWhateverTheTheme)
{
    VZTEST_REQUIRE(!QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty(),
                   "zbarimg (zbar-tools) is not installed");
    QWidget window;
    AppLocalizations::setLanguageFor(&window, u"en"_s);
    // The palette belongs to the whole application, so it is put back after the loop for the tests
    // that follow.
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(AppStyle::palette(true));

    // The heading IP stands beside the first address only; a second address has an empty heading.
    // Without addresses the IP row is missing altogether. In the override case the list still
    // shows the station's own name, kasse-süd, and not the override.
    const DialogCase cases[] = {
        {"everything",
         {u"scanstation"_s,
          u"scanstation.lan"_s,
          {u"192.168.1.20"_s, u"2001:db8:4:12::20"_s},
          u"5C:F3:70:8A:21:0E"_s},
         true,
         {},
         {u"Host"_s, u"scanstation"_s, u"IP"_s, u"192.168.1.20"_s, QString(),
          u"2001:db8:4:12::20"_s, u"Port"_s, u"7400"_s}},
        {"override, Bluetooth off",
         {u"kasse-süd"_s, {}, {u"10.0.0.7"_s}, u"5C:F3:70:8A:21:0E"_s},
         false,
         u"kasse.laden.example"_s,
         {u"Host"_s, u"kasse-süd"_s, u"IP"_s, u"10.0.0.7"_s, u"Port"_s, u"7400"_s}},
        {"no network",
         {u"scanstation"_s, {}, {}, {}},
         true,
         {},
         {u"Host"_s, u"scanstation"_s, u"Port"_s, u"7400"_s}},
        {"many addresses",
         {u"scanstation"_s,
          u"scanstation.warehouse-north.example.com"_s,
          {u"192.168.1.20"_s, u"10.20.30.40"_s, u"172.16.5.9"_s, u"2001:db8:4:12::20"_s,
           u"2001:db8:ffff:1234:5678:9abc:def0:1"_s, u"fd00:1234:5678::9"_s},
          u"5C:F3:70:8A:21:0E"_s},
         true,
         {},
         {}},
    };
    for (const DialogCase &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionCodeDialog dialog(c.identity, 7400, c.bluetooth, c.nameOverride, &window);
        // Built from the same four arguments, so the comparison shows that the dialog hands them
        // on unchanged.
        const QByteArray payload =
            connectionCodePayload(c.identity, 7400, c.bluetooth, c.nameOverride);
        EXPECT_EQ(dialog.payload(), payload);
        EXPECT_EQ(dialog.code().size(), QSize(220, 220));
        // The quiet margin is white all round.
        for (int i = 0; i < 220; ++i) {
            for (const QPoint p : {QPoint(i, 9), QPoint(9, i), QPoint(i, 210), QPoint(210, i)}) {
                ASSERT_EQ(dialog.code().pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
            }
        }
        // What the screen shows decodes, drawn light under the dark theme.
        dialog.show();
        // Lets the dialog finish its layout and painting before it is grabbed.
        QApplication::processEvents();
        EXPECT_EQ(decode(dialog.grab().toImage()), payload);
        if (!c.info.isEmpty()) {
            EXPECT_EQ(infoTexts(dialog), c.info);
        }
        EXPECT_EQ(dialog.doneButton()->text(), u"Done"_s);
        dialog.doneButton()->click();
        EXPECT_FALSE(dialog.isVisible());
    }
    QApplication::setPalette(saved);
}

// A host with many addresses (containers, bridges) can outgrow what a QR code holds.
TEST(ConnectionCodeDialog, AnIdentityTooLargeForACodeIsListedAsText)
{
    QWidget window;
    AppLocalizations::setLanguageFor(&window, u"en"_s);
    NetworkIdentity identity{u"dockhost"_s, u"dockhost.example"_s, {}, {}};
    // Each address has 33 characters, so 120 of them make 3960, while the largest QR code holds
    // 2953 bytes. The number is padded to four hex digits, which keeps the addresses distinct and
    // equally long.
    for (int i = 0; i < 120; ++i) {
        identity.addresses.append(u"2001:db8:4:12:ffff:ffff:ffff:%1"_s.arg(i, 4, 16, QChar(u'0')));
    }
    ConnectionCodeDialog dialog(identity, 7400, false, {}, &window);
    // A null image is how the dialog says that the payload did not fit.
    ASSERT_TRUE(dialog.code().isNull());
    dialog.show();
    QApplication::processEvents();

    EXPECT_FALSE(dialog.findChild<QLabel *>(u"qrCode"_s));
    EXPECT_EQ(dialog.findChild<QLabel *>(u"connectionCodeBody"_s)->text(),
              u"The connection code does not fit: this station has too many network addresses. "
              "Its addresses and port are listed below."_s);
    // Every address has to be listed, since the text is now the only way to read them.
    const QStringList info = infoTexts(dialog);
    for (const QString &address : identity.addresses) {
        EXPECT_TRUE(info.contains(address)) << address.toStdString();
    }
    EXPECT_TRUE(info.contains(u"7400"_s));
    // The list scrolls inside a dialog that fits a small screen.
    EXPECT_LT(dialog.height(), 720);
    auto *scroll = dialog.findChild<QScrollArea *>(u"infoScroll"_s);
    ASSERT_TRUE(scroll);
    // A maximum above 0 means that the list is taller than the area that shows it.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

} // namespace
