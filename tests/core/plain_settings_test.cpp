// Plain settings by key and text, against a real videzer.db: what is accepted is
// stored through the update operations; what is refused changes nothing.

#include "core/app_state.h"
#include "core/plain_settings.h"
#include "core/videzer_database.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PlainSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = std::make_unique<VidezerDatabase>(dir.filePath(QStringLiteral("videzer.db")));
        db->open();
        state.load(db.get());
    }

    QMap<QString, QString> stored() { return db->loadSettings(); }

    QTemporaryDir dir;
    std::unique_ptr<VidezerDatabase> db;
    AppState state;
};

struct Accepted {
    const char *key;
    const char *value;
    const char *stored; // text in the settings table afterwards
};

TEST_F(PlainSettingsTest, AcceptedValuesAreAnnouncedStoredAndReadBack)
{
    const Accepted cases[] = {
        {"port", "0", "0"},
        {"port", "65535", "65535"},
        {"port", "08080", "8080"},
        {"batchesEnabled", "true", "true"},
        {"allowDuplicateScans", "true", "true"},
        {"allowRemoteDeletion", "false", "false"},
        {"recordWorkflowActivity", "false", "false"},
        {"keepAwake", "true", "true"},
        {"bluetoothEnabled", "true", "true"},
        {"separatorDisplay", "remove", "remove"},
        {"preferredLanguage", "fr", "fr"},
        {"themeMode", "dark", "dark"},
        {"videzerNameOverride", "  dock.example  ", "dock.example"},
    };
    for (const Accepted &c : cases) {
        SCOPED_TRACE(c.key + std::string("=") + c.value);
        const QString key = QString::fromUtf8(c.key);
        QSignalSpy announced(&state, &AppState::changed);
        EXPECT_EQ(plainsettings::apply(state, key, QString::fromUtf8(c.value)), std::nullopt);
        EXPECT_EQ(announced.count(), 1);
        // Writes of one pass of the event loop are committed together at its end.
        state.flushWrites();
        EXPECT_EQ(stored().value(key), QString::fromUtf8(c.stored));
        EXPECT_EQ(plainsettings::valueText(state.settings(), key), QString::fromUtf8(c.stored));
    }
    // Switching batches on gave senders a new settings version, as in the window.
    EXPECT_EQ(stored().value(QStringLiteral("settingsVersion")), state.settings().settingsVersion);
}

TEST_F(PlainSettingsTest, RefusalsNameTheValidChoicesAndChangeNothing)
{
    struct Refused {
        const char *key;
        const char *value;
        const char *names; // part of the message
    };
    const Refused cases[] = {
        {"port", "65536", "a whole number from 0 to 65535"},
        {"port", "-1", "a whole number from 0 to 65535"},
        {"port", "+80", "a whole number from 0 to 65535"},
        {"port", "", "a whole number from 0 to 65535"},
        {"keepAwake", "TRUE", "Valid values: true, false."},
        {"keepAwake", "1", "Valid values: true, false."},
        {"themeMode", "blue", "Valid values: light, dark, system."},
        {"preferredLanguage", "it", "Valid values: auto, de, en, es, fr, zh."},
        {"separatorDisplay", "Label", "Valid values: raw, label, remove."},
        {"googleClientSecret", "x",
         "Unknown setting \"googleClientSecret\". Valid settings: port, "},
        {"tileConfig", "{}", "Unknown setting"},
        {"Port", "80", "Unknown setting"},
    };
    const QMap<QString, QString> before = stored();
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.key + std::string("=") + c.value);
        QSignalSpy announced(&state, &AppState::changed);
        const auto refusal =
            plainsettings::apply(state, QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->contains(QString::fromUtf8(c.names))) << qPrintable(*refusal);
        EXPECT_EQ(announced.count(), 0);
    }
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(state.settings().port, 7400);
}

} // namespace
