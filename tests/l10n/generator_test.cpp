// Runs the catalogue generator on altered copies of the catalogues: a build must stop
// with a message that names the file and key whenever a translation is incomplete.

#include "l10n/language_choice.h"
#include "l10n/qt_printers.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

using Json = nlohmann::ordered_json;

// Only read from: resetCatalogues() copies these files into the temporary directory, and edit()
// changes the copies.
const QString kCatalogues = vztest::sourcePath(QStringLiteral("src/l10n/catalogues"));

struct GeneratorRun {
    // Stays -1 when run() gives up waiting, which matches neither the 0 nor the 1 the tests
    // expect.
    int exitCode = -1;
    QString errors;
};

// Gives each test a temporary directory of its own, with catalogues as the generator's input and
// out as its output. A test may alter the copies with edit() before it calls run().
class GeneratorTest : public ::testing::Test {
protected:
    // Also called by hand in the middle of a test, so it must work with everything already in
    // place: mkpath() accepts an existing directory and resetCatalogues() replaces the files.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(sourceDir());
        resetCatalogues();
    }

    // Puts fresh copies of the real catalogues in place.
    void resetCatalogues()
    {
        for (const QString &code : supportedLanguageCodes()) {
            const QString copy = sourceDir() + u'/' + code + QStringLiteral(".json");
            // QFile::copy() refuses to overwrite, so an earlier copy has to go first. On the first
            // pass there is nothing to remove, and the result is ignored.
            QFile::remove(copy);
            ASSERT_TRUE(QFile::copy(kCatalogues + u'/' + code + QStringLiteral(".json"), copy));
        }
    }

    QString sourceDir() const { return m_dir.filePath(QStringLiteral("catalogues")); }
    QString outputDir() const { return m_dir.filePath(QStringLiteral("out")); }

    // Parses one copy, lets the callback alter it and writes it back. The ordered JSON type keeps
    // the keys in file order, so the other messages stay where they were.
    void edit(const QString &code, const std::function<void(Json &)> &change)
    {
        QFile file(sourceDir() + u'/' + code + QStringLiteral(".json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Json json = Json::parse(file.readAll().toStdString());
        file.close();
        change(json);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json.dump(2)));
    }

    GeneratorRun run()
    {
        // The Python in /usr/bin comes first; the search path is tried only when there is none.
        QString python =
            QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (python.isEmpty()) {
            python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        }
        QProcess process;
        QStringList arguments{vztest::sourcePath(QStringLiteral("src/l10n/generate_messages.py")),
                              sourceDir(), outputDir()};
        // A list apart from supportedLanguageCodes(): a language added there is copied but not
        // passed to the generator until it is named here too.
        arguments << QStringList{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("es"),
                                 QStringLiteral("fr"), QStringLiteral("zh")};
        process.start(python, arguments);
        if (!process.waitForFinished(30000)) {
            ADD_FAILURE() << "generator did not finish";
            return {};
        }
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(GeneratorTest, CompleteCataloguesGenerate)
{
    const GeneratorRun result = run();
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    for (const char *name :
         {"message_keys.h", "app_localizations_messages.h", "catalogue_data.cpp"}) {
        EXPECT_TRUE(QFile::exists(outputDir() + QStringLiteral("/l10n/") + QLatin1String(name)))
            << name;
    }
}

TEST_F(GeneratorTest, IncompleteCataloguesStopTheBuild)
{
    struct Case {
        const char *what;
        const char16_t *language;
        std::function<void(Json &)> change;
        const char *expected; // part of the error message
    };
    // Each row breaks one catalogue. The first removes cancel from de.json, for instance, and the
    // message must then name both the file and the key.
    const Case cases[] = {
        {"missing key", u"de", [](Json &j) { j.erase("cancel"); }, "de.json: missing keys: cancel"},
        {"extra key", u"fr", [](Json &j) { j["bogusKey"] = "x"; }, "bogusKey"},
        {"renamed value", u"es",
         [](Json &j) { j["videzerTarnwickServerListening"] = "Escuchando en :{puerto}"; },
         "videzerTarnwickServerListening"},
        {"dropped value", u"de",
         [](Json &j) { j["videzerScansPageExportFailed"] = "Export fehlgeschlagen"; },
         "videzerScansPageExportFailed"},
        {"empty text", u"de", [](Json &j) { j["save"] = " "; }, "save: empty text"},
        {"stray brace", u"fr",
         [](Json &j) { j["videzerTarnwickServerErrorOnPort"] = "Erreur {port"; }, "stray brace"},
        {"one form in Chinese", u"zh",
         [](Json &j) { j["videzerDevicesPageBatchCount"]["one"] = "1 个批次"; },
         "videzerDevicesPageBatchCount: plural forms"},
        {"plural turned into text", u"es", [](Json &j) { j["videzerDashboardDays"] = "días"; },
         "videzerDashboardDays"},
        {"wrong locale", u"fr", [](Json &j) { j["@@locale"] = "de"; }, "@@locale"},
        {"metadata of no message", u"en",
         [](Json &j) {
             j["@noSuchKey"] = Json{{"placeholders", Json::object()}};
         },
         "@noSuchKey"},
    };
    // The rows share one directory, so without the reset the key erased in the first row would
    // still be missing in the later German ones.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp(); // fresh copies for every case
        edit(QString::fromUtf16(c.language), c.change);
        const GeneratorRun result = run();
        // Exactly 1 is asked for, so a generator that timed out, reported as -1, does not pass as
        // a refusal.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.errors.contains(QLatin1String(c.expected)))
            << result.errors.toStdString();
    }
}

} // namespace
