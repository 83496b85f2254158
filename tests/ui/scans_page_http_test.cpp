/*
 * Runs the scans page and a station server on one shared state in a single process and posts forty
 * scans to the server through Qt's network client. The handler of each reply sends the next
 * request, so requests never overlap and the order of the answers is fixed. Values answered with
 * status 200 are collected in that order and compared with the rows of the page's model. The
 * receiving batch is brought on screen by clicking its tab before the first post.
 */
#include "ui/scans/scan_list_model.h"
#include "ui/scans/scans_page.h"
#include "ui/scans/scans_page_bars.h"
#include "ui_test_support.h"

#include "intake/tarnwick_server.h"
#include "l10n/app_localizations.h"
#include "platform/fake_platform.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

// Phones post scans to a running station over real HTTP while the page shows
// their batch: the tiles appear in the order the scans were answered.
TEST(ScansPageOverHttp, PostedScansAppearInOrder)
{
    FixedClock clock(uitest::local(2026, 3, 5, 14, 7));
    AppState state(clock);
    state.updateBatchesEnabled(true);
    // A false result means the batch was made. Other comes first and so takes tab 0, the one shown
    // at the start.
    ASSERT_FALSE(state.createBatch(u"Other"_s));
    ASSERT_FALSE(state.createBatch(u"Inbound"_s));
    TarnwickServer server(clock);
    // Port 0 lets the system pick a free port, so the real number is read back after the start.
    ASSERT_FALSE(server.start(0, state));
    const int port = server.boundPort();

    QWidget window;
    AppLocalizations::setLanguageFor(&window, u"en"_s);
    window.resize(800, 600);
    FakePlatform platform;
    QTemporaryDir dir;
    ScansPage page(state, clock,
                   {&platform.clipboard, &platform.urlOpener, StationPaths::under(dir.path()), {}},
                   &window);
    page.resize(window.size());
    window.show();
    QNetworkAccessManager network;
    QStringList answered;
    const int count = 40;
    int open = 0;
    // Scans are sent one after another, as one phone does.
    std::function<void(int)> send = [&](int i) {
        // Ends the chain: the handler of reply 39 calls send(40), which posts nothing.
        if (i == count) {
            return;
        }
        QNetworkRequest request(QUrl(u"http://127.0.0.1:%1/api/scans"_s.arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        // Pads to three digits, so 7 becomes SCAN-007. The values are distinct, so none can be
        // taken for a duplicate.
        const QString value = u"SCAN-%1"_s.arg(i, 3, 10, QChar(u'0'));
        // The name is in lower case while the batch is Inbound, so the scans arrive only if names
        // match without regard to case.
        const QJsonObject body{{u"batchName"_s, u"inbound"_s},
                               {u"rawValue"_s, value},
                               {u"symbology"_s, u"QR"_s},
                               {u"deviceName"_s, u"Pixel"_s}};
        QNetworkReply *reply =
            network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        ++open;
        // Copies reply, value and i, because this call of send has returned by the time the reply
        // finishes.
        QObject::connect(reply, &QNetworkReply::finished, [&, reply, value, i] {
            --open;
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
                answered.append(value);
            }
            // Deleted later, since the reply is still emitting the signal that runs this handler.
            reply->deleteLater();
            send(i + 1);
        });
    };

    // Show the batch that receives the scans.
    ASSERT_EQ(page.shownBatch(), u"Other"_s);
    QTabBar *tabs = page.batchBar()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    ASSERT_EQ(page.shownBatch(), u"Inbound"_s);
    send(0);
    // A reply other than 200 leaves the list short, so the wait runs out and the test fails.
    ASSERT_TRUE(vztest::waitUntil([&] { return answered.size() == count && open == 0; },
                                  std::chrono::seconds(20)));
    ASSERT_TRUE(vztest::waitUntil([&] { return page.listModel()->rowCount() == count; }));
    QStringList shown;
    for (int row = 0; row < page.listModel()->rowCount(); ++row) {
        const ScanEntry *scan = page.listModel()->scanAt(row);
        ASSERT_TRUE(scan);
        shown.append(scan->rawValue);
    }
    EXPECT_EQ(shown, answered);
    EXPECT_TRUE(state.getScans(u"Other"_s)->isEmpty());
    server.stop();
}

} // namespace
