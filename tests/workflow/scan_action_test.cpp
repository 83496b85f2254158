/*
 * Checks the way from scanned text to an opened address in three parts: recognising the kind of a
 * text, the table of known kinds, and building the address that is handed to the desktop.
 * Detection and launching are tested apart, as the launch cases name their kind themselves instead
 * of taking it from detectActionType. A fake opener records the addresses it is given, so no
 * browser is started.
 */
#include "platform/fake_platform.h"
#include "workflow/scan_action.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The name becomes part of the GoogleTest name, so it has to be unique within the table and made
// of letters, digits and underscores.
struct DetectCase {
    const char *name;
    QString value;
    ScanActionType expected;
};

class DetectActionType : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectActionType, RecognisesKind)
{
    EXPECT_EQ(detectActionType(GetParam().value), GetParam().expected);
}

// A prefix counts after outer spaces and in other letter cases, as HTTPS, CallTo and SMSTO show,
// but not in the middle of a text. WIFI is recognised with S or T as its first field, not with P,
// and a calendar by a leading BEGIN:VEVENT, not by an enclosing VCALENDAR. A bare mailbox needs a
// single at sign and a dot in its domain, and a last part of one letter is too short.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectActionType,
    testing::Values(
        DetectCase{"https_capitals_spaces", u"  HTTPS://Example.com/a  "_s, ScanActionType::url},
        DetectCase{"http", u"http://x"_s, ScanActionType::url},
        DetectCase{"ftp", u"ftp://files.example"_s, ScanActionType::url},
        DetectCase{"tel", u"tel:+4930123"_s, ScanActionType::phone},
        DetectCase{"callto", u"CallTo:alice"_s, ScanActionType::phone},
        DetectCase{"mailto", u"mailto:a@b.cd"_s, ScanActionType::email},
        DetectCase{"sms", u"sms:+49301"_s, ScanActionType::sms},
        DetectCase{"smsto", u"SMSTO:+49301:hi"_s, ScanActionType::sms},
        DetectCase{"geo", u"geo:52.5,13.4"_s, ScanActionType::geo},
        DetectCase{"wifi_ssid_first", u"WIFI:S:home;T:WPA;P:secret;;"_s, ScanActionType::wifi},
        DetectCase{"wifi_type_first", u"WIFI:T:WPA;S:home;;"_s, ScanActionType::wifi},
        DetectCase{"wifi_password_first", u"WIFI:P:secret;S:home;;"_s, ScanActionType::unknown},
        DetectCase{"vcard", u"BEGIN:VCARD\nFN:Ann\nEND:VCARD"_s, ScanActionType::contact},
        DetectCase{"mecard", u"MECARD:N:Ann;;"_s, ScanActionType::contact},
        DetectCase{"vevent", u"BEGIN:VEVENT\nEND:VEVENT"_s, ScanActionType::calendar},
        DetectCase{"vcalendar_holding_event", u"BEGIN:VCALENDAR\nBEGIN:VEVENT\nEND:VEVENT"_s,
                   ScanActionType::unknown},
        DetectCase{"bare_mailbox", u" ann.lee+x@mail.example.de "_s, ScanActionType::email},
        DetectCase{"mailbox_without_dot", u"ann@localhost"_s, ScanActionType::unknown},
        DetectCase{"mailbox_one_letter_ending", u"ann@example.d"_s, ScanActionType::unknown},
        DetectCase{"two_at_signs", u"a@b@example.com"_s, ScanActionType::unknown},
        DetectCase{"ean", u"4012345678901"_s, ScanActionType::unknown},
        DetectCase{"empty", QString(), ScanActionType::unknown},
        DetectCase{"prefix_only_inside", u"see https://x"_s, ScanActionType::unknown}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScanActionDefs, KeysLabelsAndFallback)
{
    QStringList keys;
    // Collecting the keys in table order lets the comparison below cover order, gaps and
    // duplicates together.
    for (const ScanActionDef &def : scanActionDefs()) {
        keys.append(def.key.toString());
        EXPECT_EQ(defForType(def.type).key, def.key);
    }
    EXPECT_EQ(keys, (QStringList{u"url"_s, u"phone"_s, u"email"_s, u"sms"_s, u"geo"_s, u"wifi"_s,
                                 u"contact"_s, u"calendar"_s}));
    // The table has no entry for unknown, so the lookup falls back to the url entry.
    EXPECT_EQ(defForType(ScanActionType::unknown).key, u"url");
    EXPECT_EQ(defForType(ScanActionType::sms).chipText, u"Message");
    EXPECT_EQ(defForType(ScanActionType::sms).description,
              u"Show a \"Send Message\" button on SMS barcodes.");
    // Url and email are the launchable kinds, although launchScanAction also opens phone, sms and
    // geo when called with them.
    for (const ScanActionDef &def : scanActionDefs()) {
        EXPECT_EQ(isLaunchable(def.type),
                  def.type == ScanActionType::url || def.type == ScanActionType::email)
            << def.key.toString().toStdString();
    }
    // Needs its own check because the loop runs over the table, which doesn't hold unknown. An
    // answer taken from defForType would be wrong here, since the fallback entry is url.
    EXPECT_FALSE(isLaunchable(ScanActionType::unknown));
}

struct LaunchCase {
    const char *name;
    QString value;
    ScanActionType type;
    QString opened; // as the desktop receives it; empty: nothing is opened
};

class LaunchScanAction : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchScanAction, OpensWhatABrowserWouldOpen)
{
    const LaunchCase &c = GetParam();
    FakeUrlOpener opener;
    const bool launched = launchScanAction(c.value, c.type, opener);
    if (c.opened.isEmpty()) {
        EXPECT_FALSE(launched);
        // A rejected value mustn't reach the opener at all; a false return alone could also mean
        // that the desktop declined the address.
        EXPECT_TRUE(opener.opened.isEmpty());
    } else {
        EXPECT_TRUE(launched);
        ASSERT_EQ(opener.opened.size(), 1);
        // Compared in encoded form, because a readable rendering could show %20 as a space and
        // hide the difference.
        EXPECT_EQ(opener.opened[0].toEncoded(), c.opened.toUtf8());
    }
}

// Escaping adds what is missing without doubling what is there: a lone % becomes %25, while %41%2F
// becomes A%2F, as decoding %2F would add a path separator. The prefix callto: turns into tel: and
// SMSTO: into sms:, and spaces inside a number are kept as %20. The given kind decides, not the
// text, so a web address passed as unknown opens nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchScanAction,
    testing::Values(
        LaunchCase{"url_trimmed", u"  https://example.com/a?b=1 "_s, ScanActionType::url,
                   u"https://example.com/a?b=1"_s},
        LaunchCase{"space_in_path_encoded", u"https://example.com/a b"_s, ScanActionType::url,
                   u"https://example.com/a%20b"_s},
        LaunchCase{"space_in_query_and_fragment", u"https://example.com/s?q=a b#c d"_s,
                   ScanActionType::url, u"https://example.com/s?q=a%20b#c%20d"_s},
        LaunchCase{"lone_percent_encoded", u"http://example.com/100%"_s, ScanActionType::url,
                   u"http://example.com/100%25"_s},
        LaunchCase{"escapes_kept", u"https://example.com/%41%2F"_s, ScanActionType::url,
                   u"https://example.com/A%2F"_s},
        LaunchCase{"angle_brackets_encoded", u"https://example.com/<b>"_s, ScanActionType::url,
                   u"https://example.com/%3Cb%3E"_s},
        LaunchCase{"non_ascii_path", u"https://example.com/straße"_s, ScanActionType::url,
                   u"https://example.com/stra%C3%9Fe"_s},
        LaunchCase{"international_host", u"https://bücher.example/"_s, ScanActionType::url,
                   u"https://xn--bcher-kva.example/"_s},
        LaunchCase{"scheme_and_host_case", u"HTTPS://Example.COM/Path"_s, ScanActionType::url,
                   u"https://example.com/Path"_s},
        LaunchCase{"ftp", u"ftp://files.example.com/a b.txt"_s, ScanActionType::url,
                   u"ftp://files.example.com/a%20b.txt"_s},
        LaunchCase{"space_in_host", u"http://exa mple.com/"_s, ScanActionType::url, QString()},
        LaunchCase{"no_host", u"https:///path"_s, ScanActionType::url, QString()},
        LaunchCase{"url_without_scheme", u"://nothing"_s, ScanActionType::url, QString()},
        LaunchCase{"bare_mailbox", u"ann@example.com"_s, ScanActionType::email,
                   u"mailto:ann@example.com"_s},
        LaunchCase{"mailto_kept", u"MAILTO:ann@example.com?subject=Hi there"_s,
                   ScanActionType::email, u"mailto:ann@example.com?subject=Hi%20there"_s},
        LaunchCase{"phone_prefix_removed", u"TEL: +49 30 1"_s, ScanActionType::phone,
                   u"tel:+49%2030%201"_s},
        LaunchCase{"callto_prefix_removed", u"callto:+4930"_s, ScanActionType::phone,
                   u"tel:+4930"_s},
        LaunchCase{"sms_prefix_removed", u"SMSTO:+4930"_s, ScanActionType::sms, u"sms:+4930"_s},
        LaunchCase{"geo", u"geo:52.5,13.4"_s, ScanActionType::geo, u"geo:52.5,13.4"_s},
        LaunchCase{"wifi_not_opened", u"WIFI:S:x;;"_s, ScanActionType::wifi, QString()},
        LaunchCase{"contact_not_opened", u"BEGIN:VCARD"_s, ScanActionType::contact, QString()},
        LaunchCase{"unknown_not_opened", u"https://x"_s, ScanActionType::unknown, QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LaunchScanAction, SaysWhenTheDesktopRefusesTheAddress)
{
    FakeUrlOpener opener;
    // The fake still records the address but declines it, so the false result comes with one
    // recorded call, unlike the rejected values of the table.
    opener.takes = false;
    EXPECT_FALSE(launchScanAction(u"https://example.com/a b"_s, ScanActionType::url, opener));
    EXPECT_EQ(opener.opened.size(), 1);
}

} // namespace
