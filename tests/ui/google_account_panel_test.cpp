/*
 * Drives the Google account panel as a user would, with key and mouse events, and reads the
 * outcome from its labels, its message bar and the settings in AppState. One fixture signs in
 * against a fake Google through a fake browser, so the whole path from the typed credentials to
 * the stored refresh token runs. The other hands the panel a coroutine in place of that sign-in,
 * which lets a case choose how it ends. In both, the window is the panel's parent, and the panel
 * works on the AppState it is given.
 */
#include "ui/controls/message_bar.h"
#include "ui/settings/google_account_panel.h"
#include "ui_test_support.h"

#include "core/app_state.h"
#include "export/export_error.h"
#include "export/fake_google.h"
#include "l10n/app_localizations.h"
#include "platform/credential_store.h"
#include "support/test_env.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Counts what is written to the credential store.
class CountingStore final : public CredentialStore {
public:
    // Holds the values in the order they were written, so a test can check how often the store was
    // asked as well as what it got.
    QStringList writes;
    QString read(const QString &) override { return {}; }
    void write(const QString &, const QString &value) override { writes.append(value); }
    void remove(const QString &) override {}
    bool keepsSecretsAcrossRuns() const override { return true; }
};

// Members are destroyed in reverse order of declaration, so the window, and the panel it owns,
// goes before the browser, the fake Google and the state that the panel was built with. Keep the
// window below them.
class GoogleAccountPanelTest : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The language is fixed because the
    // tests compare English texts.
    void SetUp() override
    {
        ASSERT_TRUE(google.start(vztest::testCertificates()));
        AppLocalizations::setLanguageFor(&window, u"en"_s);
    }

    // Builds the panel on first use, not in SetUp(), so a test can first install a credential
    // store or choose a fault. Later calls return the same panel.
    GoogleAccountPanel &panel()
    {
        if (!m_panel) {
            GoogleSheetsOptions options = google.options();
            // The same 120 s that connectingEnded() waits.
            options.signInLimit = 120s;
            options.transferTimeout = 60s;
            m_panel = new GoogleAccountPanel(state, &browser, options, &window);
            window.resize(640, 420);
            m_panel->resize(window.size());
            // A child widget counts as visible only once its window is shown, and the isVisible()
            // checks rest on that.
            window.show();
            m_panel->setExpanded(true);
        }
        return *m_panel;
    }

    // Types key by key, so the field sees the edits a user would make; setText() would not emit
    // textEdited.
    void type(QLineEdit *field, const QString &text)
    {
        field->clear();
        QTest::keyClicks(field, text);
    }

    bool connectingEnded()
    {
        return vztest::waitUntil([&] { return !panel().isConnecting(); }, 120s);
    }

    FixedClock clock{uitest::local(2026, 3, 5, 14, 7)};
    AppState state{clock};
    FakeGoogle google;
    FakeBrowser browser{google};
    QWidget window;
    // Owned by the window. A test that deletes the panel itself must reset this, or panel() would
    // return a dangling pointer.
    GoogleAccountPanel *m_panel = nullptr;
};

TEST_F(GoogleAccountPanelTest, HeaderTogglesTheBodyAndTheEyeTogglesTheHiddenSecret)
{
    // The panel comes expanded from panel(), so the first click on the header collapses it and the
    // second opens it again.
    GoogleAccountPanel &p = panel();
    EXPECT_EQ(p.stateLabel()->text(), u"Not connected"_s);
    QTest::mouseClick(p.header(), Qt::LeftButton);
    EXPECT_FALSE(p.isExpanded());
    EXPECT_FALSE(p.clientIdField()->isVisible());
    QTest::mouseClick(p.header(), Qt::LeftButton);
    EXPECT_TRUE(p.clientIdField()->isVisible());

    EXPECT_EQ(p.clientSecretField()->echoMode(), QLineEdit::Password);
    QTest::mouseClick(p.secretToggle(), Qt::LeftButton);
    EXPECT_EQ(p.clientSecretField()->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(p.secretToggle(), Qt::LeftButton);
    EXPECT_EQ(p.clientSecretField()->echoMode(), QLineEdit::Password);
}

// The secret's store may ask to be unlocked, so it is written once an edit
// ends, not per keystroke, and an edit under way when the panel closes is kept.
TEST_F(GoogleAccountPanelTest, FieldsAreStoredUntrimmedAndTheSecretWhenItsEditEnds)
{
    CountingStore store;
    // Installed before the first call of panel(), so the panel never works without it.
    state.setCredentialStore(&store);
    GoogleAccountPanel &p = panel();
    QApplication::setActiveWindow(&window); // focus changes reach the fields
    type(p.clientIdField(), u" 12-ab.apps "_s);
    EXPECT_EQ(state.settings().googleClientId, u" 12-ab.apps "_s);

    p.clientSecretField()->setFocus();
    type(p.clientSecretField(), u"GOCSPX-1 "_s);
    EXPECT_TRUE(store.writes.isEmpty());
    EXPECT_TRUE(state.settings().googleClientSecret.isEmpty());
    QTest::keyClick(p.clientSecretField(), Qt::Key_Return);
    EXPECT_EQ(store.writes, QStringList{u"GOCSPX-1 "_s});
    EXPECT_EQ(state.settings().googleClientSecret, u"GOCSPX-1 "_s);

    // Backspace removes the trailing space, so "GOCSPX-1 " becomes "GOCSPX-1". This time the edit
    // ends by losing the focus instead of by Return, and that must write too.
    QTest::keyClick(p.clientSecretField(), Qt::Key_Backspace);
    p.clientIdField()->setFocus(); // focus leaves the field
    EXPECT_EQ(store.writes, (QStringList{u"GOCSPX-1 "_s, u"GOCSPX-1"_s}));

    p.clientSecretField()->setFocus();
    // The text is appended to "GOCSPX-1", and neither Return nor a focus change follows, so only
    // the deletion below can bring about the third write.
    QTest::keyClicks(p.clientSecretField(), u"23"_s);
    delete m_panel; // the settings dialog closes
    m_panel = nullptr;
    EXPECT_EQ(store.writes.size(), 3);
    EXPECT_EQ(state.settings().googleClientSecret, u"GOCSPX-123"_s);
    // The state is a fixture member and outlives the local store, so it must let go of the pointer
    // before the store is destroyed.
    state.setCredentialStore(nullptr);
}

struct MissingCredential {
    const char *clientId;
    const char *clientSecret;
};

class GoogleAccountPanelMissing : public GoogleAccountPanelTest,
                                  public testing::WithParamInterface<MissingCredential> {};

// The same message is expected whichever field is missing. An untouched browser shows that the
// sign-in did not begin.
TEST_P(GoogleAccountPanelMissing, ConnectAsksForBothAndStartsNothing)
{
    GoogleAccountPanel &p = panel();
    type(p.clientIdField(), QString::fromUtf8(GetParam().clientId));
    type(p.clientSecretField(), QString::fromUtf8(GetParam().clientSecret));
    QTest::mouseClick(p.connectButton(), Qt::LeftButton);
    EXPECT_EQ(p.messageBar()->text(), u"Enter Client ID and Client Secret first."_s);
    EXPECT_FALSE(p.isConnecting());
    EXPECT_TRUE(browser.opened.isEmpty());
}

// One case lacks the secret, one the ID, and one has only spaces in both, which must count as
// missing although the fields are not empty.
INSTANTIATE_TEST_SUITE_P(Fields, GoogleAccountPanelMissing,
                         testing::Values(MissingCredential{"12-ab.apps", ""},
                                         MissingCredential{"", "GOCSPX-1"},
                                         MissingCredential{"  ", "  "}));

TEST_F(GoogleAccountPanelTest, ConnectSignsInThenDisconnectForgetsOnlyTheToken)
{
    GoogleAccountPanel &p = panel();
    // The spaces around the ID are typed on purpose: after the sign-in the settings must hold it
    // without them, although plain typing stores it untrimmed.
    type(p.clientIdField(), u" "_s + google.clientId + u" "_s);
    type(p.clientSecretField(), google.clientSecret + u"\t"_s);
    QTest::mouseClick(p.connectButton(), Qt::LeftButton);
    // Checked before the event loop runs again: the click itself must enter the connecting state
    // and disable the button, so that a second click can't start another sign-in.
    EXPECT_TRUE(p.isConnecting());
    EXPECT_FALSE(p.connectButton()->isEnabled());
    ASSERT_TRUE(connectingEnded());

    EXPECT_EQ(state.settings().googleRefreshToken, google.refreshToken);
    EXPECT_EQ(state.settings().googleClientId, google.clientId);
    EXPECT_EQ(p.stateLabel()->text(), u"Connected"_s);
    EXPECT_TRUE(p.disconnectButton()->isVisible());
    EXPECT_FALSE(p.connectButton()->isVisible());

    QTest::mouseClick(p.disconnectButton(), Qt::LeftButton);
    EXPECT_TRUE(state.settings().googleRefreshToken.isEmpty());
    // The ID and the secret survive, so the user can connect again without typing them.
    EXPECT_EQ(state.settings().googleClientId, google.clientId);
    EXPECT_EQ(state.settings().googleClientSecret, google.clientSecret);
    EXPECT_EQ(p.stateLabel()->text(), u"Not connected"_s);
    EXPECT_TRUE(p.connectButton()->isVisible());
}

TEST_F(GoogleAccountPanelTest, AFailedSignInShowsItsReasonOnRedForEightSeconds)
{
    google.fault = FakeGoogle::Fault::accessDenied;
    GoogleAccountPanel &p = panel();
    type(p.clientIdField(), google.clientId);
    type(p.clientSecretField(), google.clientSecret);
    QTest::mouseClick(p.connectButton(), Qt::LeftButton);
    ASSERT_TRUE(connectingEnded());

    EXPECT_EQ(p.messageBar()->text(), u"Authentication failed: Error occurred while obtaining "
                                      "access credentials: access_denied"_s);
    EXPECT_TRUE(p.messageBar()->isError());
    // Reads the timer's interval instead of waiting for the bar to disappear.
    EXPECT_EQ(p.messageBar()->hideTimer().interval(), GoogleAccountPanel::authFailedMs);
    EXPECT_TRUE(state.settings().googleRefreshToken.isEmpty());
    EXPECT_TRUE(p.connectButton()->isEnabled());
    // The reason covers nothing the user needs to try again.
    ASSERT_TRUE(p.messageBar()->isVisible());
    // Maps each widget into the panel's coordinates, because rectangles relative to different
    // parents can't be compared.
    const auto onPanel = [&](const QWidget *w) { return QRect(w->mapTo(&p, QPoint()), w->size()); };
    for (const QWidget *needed : {static_cast<const QWidget *>(p.clientIdField()),
                                  static_cast<const QWidget *>(p.clientSecretField()),
                                  static_cast<const QWidget *>(p.connectButton())}) {
        EXPECT_FALSE(onPanel(p.messageBar()).intersects(onPanel(needed)));
    }
    EXPECT_EQ(p.stateLabel()->text(), u"Not connected"_s);
}

// A sign-in that ends, after a turn of the event loop, the way a case says.
struct SignInEnd {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    std::function<QString()> outcome; // answers the token or throws
    QString message;                  // shown after "Authentication failed: "
};

class GoogleAccountPanelFailures : public testing::TestWithParam<SignInEnd> {
protected:
    void SetUp() override { AppLocalizations::setLanguageFor(&window, u"en"_s); }

    FixedClock clock{uitest::local(2026, 3, 5, 14, 7)};
    AppState state{clock};
    QWidget window;
};

// Whatever ends the sign-in without a token ends the connecting state with a
// reason, and the stored token stays as it was.
TEST_P(GoogleAccountPanelFailures, EndConnectingWithAReasonAndKeepTheStoredToken)
{
    // Both credentials must be present, or connecting would stop at the request to enter them. The
    // earlier token is the value that has to survive.
    state.updateGoogleClientId(u"12-ab.apps"_s);
    state.updateGoogleClientSecret(u"GOCSPX-1"_s);
    state.updateGoogleRefreshToken(u"earlier-token"_s);
    const std::function<QString()> outcome = GetParam().outcome;
    // The captures of a coroutine lambda live in the lambda object and not in the coroutine's
    // frame, so the callable must outlive the task it started.
    auto *panel = new GoogleAccountPanel(
        state,
        [outcome](QString, QString) -> QCoro::Task<QString> {
            // Suspends once, so connectAccount() returns while the sign-in is still running.
            // Without it the outcome would arrive inside that call and the connecting state could
            // not be observed.
            co_await QCoro::sleepFor(1ms);
            co_return outcome();
        },
        &window);
    window.show();

    panel->connectAccount();
    EXPECT_TRUE(panel->isConnecting());
    ASSERT_TRUE(vztest::waitUntil([&] { return !panel->isConnecting(); }));

    EXPECT_EQ(panel->messageBar()->text(), u"Authentication failed: "_s + GetParam().message);
    EXPECT_TRUE(panel->messageBar()->isError());
    EXPECT_EQ(state.settings().googleRefreshToken, u"earlier-token"_s);
    EXPECT_TRUE(panel->disconnectButton()->isEnabled());
}

// The int is not a std::exception and has no text, so it shares the fallback message with an
// ExportError whose text is empty. An empty token fails without any exception.
INSTANTIATE_TEST_SUITE_P(
    Ends, GoogleAccountPanelFailures,
    testing::Values(
        SignInEnd{"exportError",
                  []() -> QString {
                      throw ExportError(u"The Google sign-in service did not answer in time."_s);
                  },
                  u"The Google sign-in service did not answer in time."_s},
        SignInEnd{"emptyExportError", []() -> QString { throw ExportError(QString()); },
                  u"The sign-in failed without giving a reason."_s},
        SignInEnd{"otherError",
                  []() -> QString { throw std::runtime_error("bad_alloc in a parser"); },
                  u"bad_alloc in a parser"_s},
        SignInEnd{"notAnException", []() -> QString { throw 42; },
                  u"The sign-in failed without giving a reason."_s},
        SignInEnd{"emptyToken", [] { return QString(); },
                  u"The sign-in returned no refresh token."_s}),
    [](const testing::TestParamInfo<SignInEnd> &info) { return info.param.name; });

} // namespace
