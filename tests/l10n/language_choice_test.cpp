/*
 * Checks how the interface language follows from the setting and the system's list of locales, how
 * a locale name is cut down to its language code, and that Qt's own texts load. The choice tests
 * pass the system list in, so they do not depend on the computer; one test reads the real locale
 * and skips itself when that is not C.
 */
#include "l10n/language_choice.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include "l10n/qt_printers.h"

#include <gtest/gtest.h>

namespace {

struct ChoiceCase {
    const char16_t *preferred;
    QStringList system;
    const char16_t *expected;
};

// Only the setting auto consults the system list. The first entry that leads to a catalogue wins,
// and German is the last resort.
TEST(ChooseLanguageTest, FollowsSettingThenSystemListThenGerman)
{
    const auto s = [](std::initializer_list<const char16_t *> names) {
        QStringList list;
        for (const char16_t *name : names) {
            list << QString::fromUtf16(name);
        }
        return list;
    };
    // In the row with pt-BR, ja, es-419 and en, the first two have no catalogue, es-419 is cut
    // down to es, and the search ends there before it reaches en.
    const ChoiceCase cases[] = {
        {u"auto", s({u"it"}), u"de"},
        {u"auto", s({u"it-IT", u"fr-FR"}), u"fr"},
        {u"auto", s({u"en-GB", u"fr"}), u"en"},
        {u"auto", s({u"zh-Hant-TW"}), u"zh"},
        {u"auto", s({u"pt-BR", u"ja", u"es-419", u"en"}), u"es"},
        // A locale without a language is English, wherever it stands in the list.
        {u"auto", s({u"C"}), u"en"},
        {u"auto", s({u"C.UTF-8"}), u"en"},
        {u"auto", s({u"POSIX"}), u"en"},
        {u"auto", s({u"it", u"C", u"fr"}), u"en"},
        {u"auto", s({u"fr", u"C"}), u"fr"},
        {u"auto", s({}), u"de"},
        {u"es", s({u"fr-FR", u"en"}), u"es"},
        {u"zh", s({u"de"}), u"zh"},
        {u"en", s({}), u"en"},
        // A forced language without a catalogue does not fall back to the system list.
        {u"it", s({u"fr"}), u"de"},
        {u"", s({u"fr"}), u"de"},
    };
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(QStringView(c.preferred).toString().toStdString() + " / " +
                     c.system.join(u',').toStdString());
        EXPECT_EQ(chooseLanguage(QString::fromUtf16(c.preferred), c.system),
                  QStringView(c.expected));
    }
}

// The same list is passed both times, so the forced es must leave nothing behind that changes the
// later answer.
TEST(ChooseLanguageTest, SwitchingBackToAutoReturnsToTheSystemChoice)
{
    const QStringList system{QStringLiteral("fr-CH"), QStringLiteral("de-CH")};
    EXPECT_EQ(chooseLanguage(QStringLiteral("es"), system), u"es");
    EXPECT_EQ(chooseLanguage(QStringLiteral("auto"), system), u"fr");
}

// The suite runs with LANG and LC_ALL set to C.UTF-8, as a service account may.
TEST(ChooseLanguageTest, TheCLocaleOfTheProcessGivesEnglish)
{
    if (QLocale::system().language() != QLocale::C) {
        GTEST_SKIP() << "needs the C locale, as CTest gives it";
    }
    // Called without a list, the function goes by the locale of the process.
    EXPECT_EQ(chooseLanguage(QStringLiteral("auto")), u"en");
    EXPECT_EQ(chooseLanguage(QStringLiteral("fr")), u"fr");
}

// The code is what stands before the first hyphen, underscore or at sign, in lower case; an empty
// name gives an empty code.
TEST(ChooseLanguageTest, LanguageCodeOfLocaleNames)
{
    EXPECT_EQ(languageCodeOf(u"fr-CA"), u"fr");
    EXPECT_EQ(languageCodeOf(u"zh_Hans_CN"), u"zh");
    EXPECT_EQ(languageCodeOf(u"DE"), u"de");
    EXPECT_EQ(languageCodeOf(u"en_US.UTF-8"), u"en");
    EXPECT_EQ(languageCodeOf(u"sr@latin"), u"sr");
    EXPECT_EQ(languageCodeOf(u""), u"");
}

TEST(QtTranslationsTest, StandardTextsLoadForEveryLanguage)
{
    struct Case {
        const char16_t *code;
        const char *cancel;
    };
    const Case cases[] = {
        {u"de", "Abbrechen"},
        {u"es", "Cancelar"},
        {u"fr", "Annuler"},
        {u"zh", "取消"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringView(c.code).toString().toStdString());
        // A new translator for each row, so that texts of an earlier language cannot satisfy a
        // later one.
        QTranslator translator;
        ASSERT_TRUE(loadQtTranslations(translator, QString::fromUtf16(c.code)));
        EXPECT_EQ(translator.translate("QPlatformTheme", "Cancel"), QString::fromUtf8(c.cancel));
    }
    QTranslator english;
    // English must report success like the others, while a code without translations must report
    // failure.
    EXPECT_TRUE(loadQtTranslations(english, QStringLiteral("en")));
    QTranslator italian;
    EXPECT_FALSE(loadQtTranslations(italian, QStringLiteral("xx")));
}

} // namespace
