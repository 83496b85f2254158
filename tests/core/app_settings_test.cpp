/*
 * Checks how AppSettings turns stored key and text pairs into typed fields, how it shows and
 * copies control characters in a scanned value, and when it offers a locale. The first two tests
 * walk tables of cases and build a fresh AppSettings per row, so rows cannot affect each other. A
 * stored text that is not understood leaves the field at its default, and the expected values of
 * such rows are those defaults.
 */
#include "core/app_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(AppSettings, StoredTextsFollowTheReadingRules)
{
    struct Case {
        const char *key;
        const char *text;
        std::function<bool(const AppSettings &)> check;
    };
    // A text has to match in full: "80x" is not read as 80 but leaves the default 7400. Booleans
    // and theme names are case sensitive, so "TRUE" does not switch on a setting that starts off,
    // and "False" does not switch off one that starts on.
    const Case cases[] = {
        {"port", "80x", [](const AppSettings &s) { return s.port == 7400; }},
        {"port", "8080", [](const AppSettings &s) { return s.port == 8080; }},
        {"allowDuplicateScans", "TRUE",
         [](const AppSettings &s) { return !s.allowDuplicateScans; }},
        {"allowDuplicateScans", "true", [](const AppSettings &s) { return s.allowDuplicateScans; }},
        {"allowRemoteDeletion", "no", [](const AppSettings &s) { return s.allowRemoteDeletion; }},
        {"allowRemoteDeletion", "false",
         [](const AppSettings &s) { return !s.allowRemoteDeletion; }},
        {"recordWorkflowActivity", "False",
         [](const AppSettings &s) { return s.recordWorkflowActivity; }},
        {"disabledScanActions", "[1,2]",
         [](const AppSettings &s) { return s.disabledScanActions.isEmpty(); }},
        {"disabledScanActions", "{\"a\":1}",
         [](const AppSettings &s) { return s.disabledScanActions.isEmpty(); }},
        {"disabledScanActions", "not json",
         [](const AppSettings &s) { return s.disabledScanActions.isEmpty(); }},
        {"disabledScanActions", "[\"url\",\"sms\"]",
         [](const AppSettings &s) {
             return s.disabledScanActions ==
                    QStringList{QStringLiteral("url"), QStringLiteral("sms")};
         }},
        {"themeMode", "dark", [](const AppSettings &s) { return s.themeMode == ThemeMode::dark; }},
        {"themeMode", "Dark",
         [](const AppSettings &s) { return s.themeMode == ThemeMode::system; }},
        {"keepAwake", "true", [](const AppSettings &s) { return s.keepAwake; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        AppSettings settings;
        settings.applyStored({{QLatin1String(c.key), QString::fromUtf8(c.text)}});
        EXPECT_TRUE(c.check(settings));
    }
}

TEST(AppSettings, SeparatorsAreShownAndCopiedByTheSetting)
{
    const QString value = QStringLiteral("01") + QChar(0x1D) + QStringLiteral("21") + QChar(0x04);
    struct Case {
        const char *mode;
        QString shown;
        QString copied;
    };
    // For "label" the shown and the copied text differ: the marks are for the eye, while the copy
    // keeps the real characters. An unknown mode behaves like "raw".
    const Case cases[] = {
        {"label", QStringLiteral("01[GS]21[EOT]"), value},
        {"remove", QStringLiteral("0121"), QStringLiteral("0121")},
        {"raw", value, value},
        {"anything", value, value},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        AppSettings settings;
        settings.separatorDisplay = QString::fromUtf8(c.mode);
        EXPECT_EQ(settings.applySeparatorDisplay(value), c.shown);
        EXPECT_EQ(settings.applySeparatorForCopy(value), c.copied);
    }
}

TEST(AppSettings, PreferredLocaleIsAbsentForAuto)
{
    AppSettings settings;
    EXPECT_FALSE(settings.preferredLocale().has_value());
    settings.preferredLanguage = QStringLiteral("de");
    // ASSERT stops the test here when no locale is given, since the next line dereferences it.
    ASSERT_TRUE(settings.preferredLocale().has_value());
    EXPECT_EQ(settings.preferredLocale()->language(), QLocale::German);
}

} // namespace
