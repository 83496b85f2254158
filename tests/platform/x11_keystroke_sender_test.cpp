#include "platform/linux/x11_keystroke_sender.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>

#include <unistd.h>

// Last: Xlib defines macros that clash with names in other headers.
#include "peers/x_session.h"

namespace {

// One X server and window manager for the whole program: starting them is slow.
X11KeystrokeSender *sharedSender = nullptr;

class XEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        delete sharedSender;
        sharedSender = nullptr;
        vzpeers::XSession::stopShared();
    }
};
// Xlib must be made thread-safe before its first use: the target windows read
// their events on threads of their own.
const auto *const xEnvironment =
    (XInitThreads(), ::testing::AddGlobalTestEnvironment(new XEnvironment));

class X11KeystrokeSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vzpeers::XSession &session = vzpeers::XSession::shared();
        ASSERT_TRUE(session.started()) << session.error().toStdString();
        display = session.displayName();
        // One sender for the program, as in the station.
        if (sharedSender == nullptr) {
            sharedSender = new X11KeystrokeSender(display);
        }
        sender = sharedSender;
        target = std::make_unique<vzpeers::KeyTarget>(display, getpid());
        ASSERT_TRUE(target->isValid());
        ASSERT_TRUE(activate(*target, getpid()))
            << "focus " << target->hasFocus() << " front " << sender->frontmostPid().value_or(-1);
    }

    // A window is activated once the window manager has taken it on, which
    // may be a moment after it was mapped.
    bool activate(vzpeers::KeyTarget &window, qint64 pid)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            sender->activatePid(pid);
            if (waitForActive(window, pid)) {
                return true;
            }
        }
        return false;
    }

    bool waitForActive(vzpeers::KeyTarget &window, qint64 pid)
    {
        const QDeadlineTimer deadline(100);
        while (!deadline.hasExpired()) {
            if (window.hasFocus() && sender->frontmostPid() == pid) {
                return true;
            }
            QThread::msleep(5);
        }
        return false;
    }

    // A sender of its own whose every pause lasts until the window has read every
    // key sent before it, so that a slow reader on a busy machine cannot blur the
    // result: a character read wrongly then means the sender remapped a keycode
    // without pausing after keys typed on it. Counts its pauses in `pauses`.
    std::unique_ptr<X11KeystrokeSender> patientSender(int &pauses)
    {
        return std::make_unique<X11KeystrokeSender>(
            display, [this, &pauses](std::chrono::milliseconds time, quint64 keysTyped) {
                ++pauses;
                const QDeadlineTimer deadline(20000);
                while (target->pending() < qsizetype(keysTyped) && !deadline.hasExpired()) {
                    QThread::msleep(2);
                }
                std::this_thread::sleep_for(time);
            });
    }

    QByteArray display;
    X11KeystrokeSender *sender = nullptr;
    std::unique_ptr<vzpeers::KeyTarget> target;
};

struct TypingCase {
    const char *name;
    QString text;
    QString received;
};

class X11TypingTest : public X11KeystrokeSenderTest,
                      public ::testing::WithParamInterface<TypingCase> {};

TEST_P(X11TypingTest, TargetReceivesTheTextIntact)
{
    const TypingCase &c = GetParam();
    int pauses = 0;
    patientSender(pauses)->typeText(c.text);
    EXPECT_EQ(target->receive(c.received), c.received);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, X11TypingTest,
    ::testing::Values(
        TypingCase{"ascii_with_shift", QStringLiteral("Hello, World! ~`@#$%^&*()_+{}|:\"<>? 0-9"),
                   QStringLiteral("Hello, World! ~`@#$%^&*()_+{}|:\"<>? 0-9")},
        TypingCase{"line_feed_is_enter", QStringLiteral("A\nB\r\nC"), QStringLiteral("A\nB\nC")},
        TypingCase{"off_layout_characters", QStringLiteral("Grüße ÆØÅ € 日本語 Ω é É"),
                   QStringLiteral("Grüße ÆØÅ € 日本語 Ω é É")},
        // More distinct characters than spare keycodes, each used twice.
        TypingCase{"many_off_layout_characters",
                   QStringLiteral("αβγδεζηθικλμνξοπρστυφχψω-αβγδεζηθικλμνξοπρστυφχψω"),
                   QStringLiteral("αβγδεζηθικλμνξοπρστυφχψω-αβγδεζηθικλμνξοπρστυφχψω")},
        TypingCase{"outside_basic_plane", QStringLiteral("x😀y"), QStringLiteral("x😀y")},
        TypingCase{"control_characters_dropped",
                   QStringLiteral("a\x1d"
                                  "b"),
                   QStringLiteral("ab")}),
    [](const auto &info) { return std::string(info.param.name); });

// A text cycling through more distinct off-layout characters than there are spare
// keycodes, in changing orders, so that slots are evicted and remapped to other
// characters again and again within one call.
QString evictingText()
{
    QString distinct;
    for (char16_t ch = 0x4e00; ch < 0x4e00 + 80; ++ch) {
        distinct += QChar(ch);
    }
    QString reversed = distinct;
    std::reverse(reversed.begin(), reversed.end());
    return distinct + u'.' + reversed + u'.' + distinct;
}

TEST_F(X11KeystrokeSenderTest, EvictedSlotsTypeTheirNewCharacters)
{
    int pauses = 0;
    const QString text = evictingText();
    patientSender(pauses)->typeText(text);
    EXPECT_EQ(target->receive(text, 30000).toStdString(), text.toStdString());
    EXPECT_GT(pauses, 2);
}

TEST_F(X11KeystrokeSenderTest, LastCharactersArriveWhenTheSenderCloses)
{
    // Closing gives the spare keycodes back to the layout; the keys typed on them
    // just before must still be read with their characters.
    const QString text = QStringLiteral("a日本ΩЖ");
    {
        X11KeystrokeSender own(display);
        own.typeText(text);
    }
    EXPECT_EQ(target->receive(text), text);
}

struct KeyCase {
    const char *name;
    NamedKey key;
    KeyModifiers modifiers;
    int count;
    QString received;
};

class X11SpecialKeyTest : public X11KeystrokeSenderTest,
                          public ::testing::WithParamInterface<KeyCase> {};

TEST_P(X11SpecialKeyTest, KeyArrivesWithModifiers)
{
    const KeyCase &c = GetParam();
    sender->pressKey(c.key, c.modifiers, c.count);
    EXPECT_EQ(target->receive(c.received), c.received);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, X11SpecialKeyTest,
    ::testing::Values(KeyCase{"shift_tab_three_times",
                              NamedKey::tab,
                              {false, true, false, false},
                              3,
                              QStringLiteral("<S-ISO_Left_Tab><S-ISO_Left_Tab><S-ISO_Left_Tab>")},
                      KeyCase{"ctrl_meta_f5",
                              NamedKey::f5,
                              {true, false, false, true},
                              1,
                              QStringLiteral("<C-M-F5>")},
                      KeyCase{"alt_arrow",
                              NamedKey::arrowLeft,
                              {false, false, true, false},
                              1,
                              QStringLiteral("<A-Left>")},
                      KeyCase{"enter", NamedKey::enter, {}, 2, QStringLiteral("\n\n")},
                      KeyCase{"page_down", NamedKey::pageDown, {}, 1, QStringLiteral("<Next>")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(X11KeystrokeSenderTest, FrontmostPidFollowsActivation)
{
    const qint64 otherPid = getpid() + 100000;
    vzpeers::KeyTarget other(display, otherPid, "other application");
    ASSERT_TRUE(other.isValid());

    ASSERT_TRUE(activate(other, otherPid));
    EXPECT_EQ(sender->frontmostPid(), otherPid);

    ASSERT_TRUE(activate(*target, getpid()));
    EXPECT_EQ(sender->frontmostPid(), getpid());
    sender->typeText(QStringLiteral("back"));
    EXPECT_EQ(target->receive(QStringLiteral("back")), QStringLiteral("back"));
    EXPECT_EQ(other.take(), QString());
}

TEST_F(X11KeystrokeSenderTest, TrustedWhenTheServerOffersXTest)
{
    EXPECT_TRUE(sender->isTrusted());
}

TEST(X11KeystrokeSenderNoDisplay, EverythingDoesNothing)
{
    X11KeystrokeSender sender(QByteArrayLiteral(":4711"));
    EXPECT_FALSE(sender.isTrusted());
    EXPECT_EQ(sender.frontmostPid(), std::nullopt);
    sender.activatePid(1);
    sender.typeText(QStringLiteral("nothing"));
    sender.pressKey(NamedKey::tab, {}, 1);
}

} // namespace
