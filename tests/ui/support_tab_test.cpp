/*
 * Drives the support form and the help center entry of the settings dialog against an HttpPeer,
 * which gives a prepared response and keeps the requests it got. A test fills the form, waits with
 * QCoro until send() has finished, then compares what the user sees with the JSON the peer
 * received. The help center test shares one peer, client and state among three dialogs, so its
 * request counts build on one another.
 */
#include "core/app_state.h"
#include "platform/fake_platform.h"
#include "ui/settings/maker_service.h"
#include "ui/settings/settings_dialog.h"
#include "ui/settings/support_tab.h"
#include "ui_test_support.h"

#include "core/base/json_util.h"
#include "l10n/app_localizations.h"
#include "support/test_env.h"
#include "workflow/http_peer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

class SupportTabTest : public ::testing::Test {
protected:
    SupportTabTest() { AppLocalizations::setLanguageFor(&window, u"en"_s); }

    SupportTab &tab(MakerServiceClient *client)
    {
        // The lambda reads `log` when the form asks for it, not when the form is built. Assigning
        // destroys the form of an earlier call, so a reference to that one must not be used again.
        support = std::make_unique<SupportTab>(
            client, [this] { return log; }, &window);
        return *support;
    }

    void fill(SupportTab &form, const QString &subject, const QString &description)
    {
        form.subjectField()->setText(subject);
        form.descriptionField()->setPlainText(description);
    }

    // Declared ahead of `support`, so the form, which was given the window's address and a lambda
    // on this fixture, is destroyed before the window and the log.
    QWidget window;
    QString log;
    std::unique_ptr<SupportTab> support;
};

TEST_F(SupportTabTest, RefusesAnEmptyDescriptionAndAMissingAddress)
{
    HttpPeer peer;
    MakerServiceClient client(QUrl(peer.url(QString())), nullptr);
    SupportTab &form = tab(&client);
    // A description of blanks and line breaks counts as empty, whatever the subject says.
    fill(form, u"Printer"_s, u"   \n  "_s);
    QCoro::waitFor(form.send());
    EXPECT_EQ(form.errorBox()->text(), u"Please describe the issue."_s);
    EXPECT_TRUE(peer.requests.isEmpty());

    // Here the description is valid, so the refusal can come from the empty URL alone. The form
    // must be ready for another try afterwards.
    MakerServiceClient unset(QUrl(), nullptr);
    SupportTab &bare = tab(&unset);
    fill(bare, QString(), u"It jams"_s);
    QCoro::waitFor(bare.send());
    EXPECT_EQ(bare.errorBox()->text(), u"The app isn't configured to talk to the server yet."_s);
    EXPECT_FALSE(bare.isSending());
    EXPECT_TRUE(bare.sendButton()->isEnabled());
}

// As a maximum length does: what does not fit is refused where it is typed or
// pasted, and the text already there stays whole.
TEST_F(SupportTabTest, RefusesWhatDoesNotFitTheDescription)
{
    SupportTab &form = tab(nullptr);
    window.show();
    QPlainTextEdit *field = form.descriptionField();
    const QString head(10, u'h');
    // Ten and 3988 characters make 3998, two short of the limit of 4000 that the counter shows
    // below. Typing goes on in the middle, which tells refused keys from text dropped off the end.
    const QString tail(SupportTab::maxDescription - 12, u't');
    field->setPlainText(head + tail);
    field->setFocus();
    QTextCursor at = field->textCursor();
    at.setPosition(10);
    field->setTextCursor(at);

    // Of the four letters, a and b fill the two free places; c and d are refused, and the cursor
    // stops at 12, behind the b.
    QTest::keyClicks(field, u"abcd"_s);
    EXPECT_EQ(field->toPlainText(), head + u"ab"_s + tail);
    EXPECT_EQ(field->textCursor().position(), 12);
    // A line break takes a place too, so a full field refuses it.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->toPlainText(), head + u"ab"_s + tail);
    EXPECT_EQ(field->textCursor().position(), 12);
    EXPECT_EQ(form.findChild<QLabel *>(u"supportCounter"_s)->text(), u"4000 / 4000"_s);

    // A paste over a selection keeps what fits in place of it.
    at.setPosition(0);
    at.setPosition(2, QTextCursor::KeepAnchor);
    field->setTextCursor(at);
    // Taking out the two selected characters leaves 3998, so of the six pasted ones P and A fit.
    field->insertPlainText(u"PASTED"_s);
    EXPECT_EQ(field->toPlainText(), u"PA"_s + head.mid(2) + u"ab"_s + tail);
    EXPECT_EQ(field->textCursor().position(), 2);
    // One undo must take back both the paste and its shortening.
    field->undo();
    EXPECT_EQ(field->toPlainText(), head + u"ab"_s + tail);

    // Text set from code that is too long loses its end.
    field->setPlainText(QString(SupportTab::maxDescription + 5, u'x'));
    EXPECT_EQ(field->toPlainText(), QString(SupportTab::maxDescription, u'x'));
}

TEST_F(SupportTabTest, ShowsTheAnswerOfTheService)
{
    struct Case {
        const char *name;
        HttpPeer::Response response;
        QString confirmation; // empty: no green box
        QString error;        // empty: no red box
        bool cleared;
    };
    // Success clears the form even without a ticket number, but then no green box shows. A failure
    // keeps what the user typed; its text is the `error` field of a JSON body, or a general one
    // for an HTML page.
    const QList<Case> cases{
        {"ticket",
         {200, "application/json", R"({"ticketId":4711})", 0},
         u"Thanks! Your request was sent. Reference number: #4711"_s,
         {},
         true},
        {"no ticket", {200, "application/json", R"({"ok":true})", 0}, {}, {}, true},
        {"error text",
         {500, "application/json", R"({"error":"Database down"})", 0},
         {},
         u"Database down"_s,
         false},
        {"html error",
         {500, "text/html", "<html>Internal Server Error</html>", 0},
         {},
         u"The server couldn't handle your request. Please try again later."_s,
         false},
    };
    for (const Case &c : cases) {
        HttpPeer peer;
        peer.response = c.response;
        MakerServiceClient client(QUrl(peer.url(QString())), nullptr);
        SupportTab &form = tab(&client);
        form.includeLogs()->setChecked(false);
        fill(form, u" Printer "_s, u" It jams "_s);
        QCoro::waitFor(form.send());
        // The window is not shown in this test, so isVisible() would be false throughout;
        // isVisibleTo() tells whether the box would show along with the form.
        EXPECT_EQ(form.confirmation()->isVisibleTo(&form), !c.confirmation.isEmpty()) << c.name;
        if (!c.confirmation.isEmpty()) {
            EXPECT_EQ(form.confirmation()->text(), c.confirmation) << c.name;
        }
        EXPECT_EQ(form.errorBox()->isVisibleTo(&form), !c.error.isEmpty()) << c.name;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(form.errorBox()->text(), c.error) << c.name;
        }
        EXPECT_EQ(form.descriptionField()->toPlainText().isEmpty(), c.cleared) << c.name;
        EXPECT_EQ(form.subjectField()->text().isEmpty(), c.cleared) << c.name;
        EXPECT_FALSE(form.includeLogs()->isChecked()) << c.name;
        EXPECT_TRUE(form.sendButton()->isEnabled()) << c.name;
        ASSERT_EQ(peer.requests.size(), 1) << c.name;
        // The blanks around both texts are gone from the request, and without logs the key is sent
        // with a null value.
        const Json body = json::parse(peer.requests[0].body);
        EXPECT_EQ(json::stringOr(body, "subject"), u"Printer"_s);
        EXPECT_EQ(json::stringOr(body, "description"), u"It jams"_s);
        EXPECT_TRUE(body["plaintextLog"].is_null());
    }
}

TEST_F(SupportTabTest, SendsTheLogTailCutAtALine)
{
    for (int i = 0; i < 3000; ++i) {
        // A line is 99 characters and a line break, 100 bytes in UTF-8, so 3000 of them make
        // 300,000 bytes, more than may be sent.
        log += QString::number(i).rightJustified(99, u'x') + u'\n';
    }
    HttpPeer peer;
    peer.response = {201, "application/json", "", 0};
    MakerServiceClient client(QUrl(peer.url(QString())), nullptr);
    SupportTab &form = tab(&client);
    fill(form, QString(), u"It jams"_s);
    QCoro::waitFor(form.send());
    ASSERT_EQ(peer.requests.size(), 1);
    const Json body = json::parse(peer.requests[0].body);
    const QString sent = json::stringOr(body, "plaintextLog");
    EXPECT_LE(sent.toUtf8().size(), MakerService::maxLogBytes);
    // The lower bound catches a cut that throws away more of the log than the limit asks for.
    EXPECT_GT(sent.size(), 260000);
    EXPECT_TRUE(log.endsWith(sent));
    // The character before the sent part is a line break, so the tail starts with a whole line.
    EXPECT_EQ(log.at(log.size() - sent.size() - 1), u'\n');
    EXPECT_TRUE(body["subject"].is_null());
    EXPECT_EQ(json::stringOr(body, "osName"), u"linux"_s);
    EXPECT_EQ(json::stringOr(body, "appVersion"), u"1.0.0+1"_s);
}

TEST(HelpCenter, OpensTheAddressOrSaysItCannot)
{
    FixedClock clock(uitest::local(2026, 3, 5));
    AppState state(clock);
    QWidget window;
    AppLocalizations::setLanguageFor(&window, u"en"_s);
    window.resize(1200, 900);
    window.show();
    HttpPeer peer;
    peer.response = {200, "application/json", R"({"url":"https://help.example/a"})", 0};
    MakerServiceClient maker(QUrl(peer.url(QString())), nullptr);
    FakeUrlOpener opener;
    SettingsDialog *dialog = showSettingsDialog(&window, state, clock, {&maker, &opener, {}});
    // Opening the dialog fetches the address it lacks; the rail follows.
    ASSERT_TRUE(vztest::waitUntil([&] { return dialog->helpAddress().isValid(); }));
    QTest::mouseClick(dialog->helpCenterEntry(), Qt::LeftButton);
    // The click uses the stored address: the one request counted is that of opening the dialog.
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(u"https://help.example/a"_s)});
    EXPECT_EQ(peer.requests.size(), 1);
    dialog->close();

    // Without an opener the address is fetched again and the failure is shown.
    SettingsDialog *inert = showSettingsDialog(&window, state, clock, {&maker, nullptr, {}});
    // Valid at once, without waiting: the address outlives the first dialog.
    ASSERT_TRUE(inert->helpAddress().isValid());
    QCoro::waitFor(inert->openHelpCenter());
    EXPECT_EQ(peer.requests.size(), 2);
    EXPECT_TRUE(inert->helpFailureNote()->isVisible());
    EXPECT_EQ(inert->helpFailureNote()->text(),
              u"Couldn't open the help center. Please try again later."_s);
    inert->close();

    // A desktop that cannot open the stored address gets the fetched one, and
    // the failure shows when it takes neither.
    peer.response = {200, "application/json", R"({"url":"https://help.example/b"})", 0};
    FakeUrlOpener refusing;
    refusing.takes = false;
    SettingsDialog *refused = showSettingsDialog(&window, state, clock, {&maker, &refusing, {}});
    QCoro::waitFor(refused->openHelpCenter());
    // The opener notes an address even when it refuses it, so the list shows the order: stored
    // first, then fetched.
    EXPECT_EQ(refusing.opened,
              (QList<QUrl>{QUrl(u"https://help.example/a"_s), QUrl(u"https://help.example/b"_s)}));
    EXPECT_TRUE(refused->helpFailureNote()->isVisible());
}

} // namespace
