// Checks the catalogue files against each other and against what was compiled in.

#include "l10n/app_localizations.h"
#include "l10n/language_choice.h"
#include "support/test_env.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "l10n/qt_printers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Reads the file from the source tree, not the compiled copy. A file that cannot be opened is
// recorded with ADD_FAILURE, since the ASSERT macros cannot be used in a function that returns a
// value; the caller then goes on with an empty object. Malformed JSON throws, which fails the
// running test.
Json readCatalogue(const QString &code)
{
    QFile file(vztest::sourcePath(QStringLiteral("src/l10n/catalogues/%1.json")).arg(code));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << file.fileName().toStdString();
        return Json::object();
    }
    return Json::parse(file.readAll().toStdString());
}

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

QSet<QString> placeholderNames(const QString &text)
{
    // A name starts with a letter and goes on with letters or digits, so {batch} counts and {1} or
    // {a b} does not. The set makes a repeated placeholder count once.
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z][A-Za-z0-9]*)\\}"));
    QSet<QString> names;
    for (const QRegularExpressionMatch &m : placeholder.globalMatch(text)) {
        names.insert(m.captured(1));
    }
    return names;
}

// Every form of a message: the text itself, or the plural forms by name.
std::map<std::string, QString> formsOf(const Json &value)
{
    // A plain message comes back under the single name "text", so callers can loop over both kinds
    // alike. For a plural the map sorts the names, which puts "one" before "other" whatever their
    // order in the file.
    if (value.is_string()) {
        return {{"text", q(value.get<std::string>())}};
    }
    std::map<std::string, QString> forms;
    for (const auto &[form, text] : value.items()) {
        forms[form] = q(text.get<std::string>());
    }
    return forms;
}

// Joins the names over the forms: a value counts as used when at least one form shows it.
QSet<QString> allPlaceholders(const Json &value)
{
    QSet<QString> names;
    for (const auto &[form, text] : formsOf(value)) {
        names |= placeholderNames(text);
    }
    return names;
}

class CatalogueFileTest : public ::testing::TestWithParam<QString> {};

TEST_P(CatalogueFileTest, HasEveryKeyOfEnglishWithTheSameValues)
{
    const Json english = readCatalogue(QStringLiteral("en"));
    const Json catalogue = readCatalogue(GetParam());
    // A missing @@locale reads as an empty string and so fails the comparison instead of throwing.
    EXPECT_EQ(catalogue.value("@@locale", ""), GetParam().toStdString());

    for (const auto &[key, value] : english.items()) {
        // Keys with a leading @ hold data about the catalogue or a message, not texts to
        // translate.
        if (key.starts_with('@')) {
            continue;
        }
        SCOPED_TRACE(key);
        // Has to stop the test, because at() below would throw on a missing key. The next
        // assertion likewise keeps a plain text from being compared with a plural.
        ASSERT_TRUE(catalogue.contains(key));
        const Json &translated = catalogue.at(key);
        ASSERT_EQ(translated.is_string(), value.is_string());
        for (const auto &[form, text] : formsOf(translated)) {
            EXPECT_FALSE(text.trimmed().isEmpty()) << form;
        }
        QSet<QString> expected = allPlaceholders(value);
        QSet<QString> actual = allPlaceholders(translated);
        if (value.is_object()) {
            // A plural's count chooses the form; showing it is up to the language.
            expected.remove(QStringLiteral("count"));
            actual.remove(QStringLiteral("count"));
            // The list is compared in order and relies on the sorted names from formsOf. An
            // additional form fails just as a missing one does.
            const QStringList forms =
                GetParam() == u"zh" ? QStringList{QStringLiteral("other")}
                                    : QStringList{QStringLiteral("one"), QStringLiteral("other")};
            QStringList present;
            for (const auto &[form, text] : formsOf(translated)) {
                present << q(form);
            }
            EXPECT_EQ(present, forms);
        }
        // Only the names are compared, so a translation may place its values in a different order.
        EXPECT_EQ(actual, expected);
    }
    // The opposite direction: a key left behind in a translation after English dropped it is
    // reported here.
    for (const auto &[key, value] : catalogue.items()) {
        EXPECT_TRUE(key.starts_with('@') || english.contains(key)) << key << " is not in en.json";
    }
}

TEST_P(CatalogueFileTest, CompiledTextsMatchTheFile)
{
    const Json catalogue = readCatalogue(GetParam());
    const AppLocalizations &l10n = lookupAppLocalizations(GetParam());
    EXPECT_EQ(l10n.localeName(), GetParam());
    for (int i = 0; i < kMessageKeyCount; ++i) {
        const auto key = static_cast<MessageKey>(i);
        const MessageSpec &message = messageSpec(key);
        SCOPED_TRACE(std::string(message.name));
        ASSERT_TRUE(catalogue.contains(message.name));
        const Json &value = catalogue.at(std::string(message.name));
        EXPECT_EQ(message.plural, value.is_object());
        // text() stands for a plural by its "other" form, so that form is the one to compare.
        const QString expected =
            q(value.is_string() ? value.get<std::string>() : value.at("other").get<std::string>());
        EXPECT_EQ(l10n.text(key), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, CatalogueFileTest,
                         ::testing::ValuesIn(supportedLanguageCodes()),
                         [](const auto &info) { return info.param.toStdString(); });

// French typography keeps the high punctuation (: ; ? !) and the guillemets off the
// line start with a no-break space (U+00A0, or the narrow U+202F). A colon inside a
// word, as in "HH:mm" or "http://", is not punctuation.
QString frenchSpacingFault(const QString &text)
{
    const auto noBreak = [](QChar c) { return c == u'\u00a0' || c == u'\u202f'; };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const QChar before = i > 0 ? text[i - 1] : QChar();
        const QChar after = i + 1 < text.size() ? text[i + 1] : QChar();
        bool fault = false;
        if (c == u':' || c == u';' || c == u'?' || c == u'!') {
            // Only a colon can be part of a word, and only with a visible character on both sides.
            // In "HH:mm" it passes; in "Variables:" nothing follows, so it is punctuation and
            // lacks its no-break space.
            const bool inWord = c == u':' && !before.isNull() && !before.isSpace() &&
                                !after.isNull() && !after.isSpace();
            // At the start of the text before is a null character, which is no no-break space, so
            // a mark in first place is a fault too.
            fault = !noBreak(before) && !inWord;
        } else if (c == u'«') {
            fault = !noBreak(after);
        } else if (c == u'»') {
            fault = !noBreak(before);
        }
        if (fault) {
            // Returns an excerpt around the first fault, with up to 12 characters before the mark.
            // In "Variables:" the colon is at 9, so the start is held at 0 and the whole text
            // comes back. The excerpt contains the mark itself, so it cannot be mistaken for the
            // empty result that means no fault.
            return text.mid(std::max<qsizetype>(0, i - 12), 24);
        }
    }
    return {};
}

TEST(FrenchCatalogueTest, NoBreakSpaceBeforeHighPunctuationAndInsideGuillemets)
{
    // Tries the check on known texts first, half of them faulty, so that a check that accepts
    // everything does not let the catalogue pass.
    const struct {
        const char16_t *text;
        bool ok;
    } samples[] = {
        {u"Vider le lot\u202f?", true},   {u"Ajouté\u00a0: {value}", true},
        {u"«\u00a0{batch}\u00a0»", true}, {u"Heure (HH:mm:ss), http://localhost", true},
        {u"Vider le lot ?", false},       {u"Copié!", false},
        {u"Variables:", false},           {u"« ODBC\u00a0»", false},
    };
    for (const auto &sample : samples) {
        EXPECT_EQ(frenchSpacingFault(QString::fromUtf16(sample.text)).isEmpty(), sample.ok)
            << QString::fromUtf16(sample.text).toStdString();
    }

    const Json french = readCatalogue(QStringLiteral("fr"));
    for (const auto &[key, value] : french.items()) {
        if (key.starts_with('@')) {
            continue;
        }
        for (const auto &[form, text] : formsOf(value)) {
            EXPECT_EQ(frenchSpacingFault(text), QString()) << key << ' ' << form;
        }
    }
}

TEST(CatalogueSpecTest, EnglishDeclaresTheValuesOfEveryMessage)
{
    const Json english = readCatalogue(QStringLiteral("en"));
    int keys = 0;
    // The position of a message in en.json must equal its MessageKey value. This needs the ordered
    // JSON type, which keeps the order of the file; a sorting one would pair texts with the wrong
    // keys.
    for (const auto &[key, value] : english.items()) {
        if (key.starts_with('@')) {
            continue;
        }
        // Stops before messageSpec is asked for a key past the end when the file has more messages
        // than were compiled in.
        ASSERT_LT(keys, kMessageKeyCount);
        const MessageSpec &message = messageSpec(static_cast<MessageKey>(keys++));
        SCOPED_TRACE(key);
        EXPECT_EQ(message.name, key);
        QSet<QString> declared;
        for (const MessageArgument &argument : message.arguments) {
            declared.insert(QString::fromLatin1(argument.name));
            // Reads the type from the entry named @ plus the key, under placeholders. A level that
            // is absent falls back to an empty object or string, so an undeclared value counts as
            // text.
            const bool declaredNumber = english.value("@" + key, Json::object())
                                            .value("placeholders", Json::object())
                                            .value(std::string(argument.name), "") == "int";
            // The count of a plural is a number even if the catalogue does not declare it.
            EXPECT_EQ(argument.isNumber,
                      declaredNumber || (message.plural && argument.name == "count"))
                << argument.name;
        }
        QSet<QString> used = allPlaceholders(value);
        if (message.plural) {
            // A plural needs its count to choose the form, even when no form shows it, as with
            // "barcode" and "barcodes".
            used.insert(QStringLiteral("count"));
        }
        EXPECT_EQ(declared, used);
    }
    // Catches the reverse case, a compiled message that en.json no longer has.
    EXPECT_EQ(keys, kMessageKeyCount);
}

} // namespace
