/*
 * Exercises the message formatter through the compiled texts of the supported languages. A
 * parameterised test walks the message table by index, builds values from the argument list of
 * each entry and compares the result with a plain substitution into the pattern. Tables of fixed
 * samples then pin down what that comparison cannot judge: the plural form picked for a count, and
 * the wording reached through the typed accessors. The last tests cover how a language is found,
 * by its exact code or from a setting on a QObject ancestor, and what an object gets that has no
 * such setting.
 */
#include "l10n/app_localizations.h"
#include "l10n/language_choice.h"

#include <QObject>
#include <QRegularExpression>

#include "l10n/qt_printers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Formats every message of a language with distinct values and compares the result
// with the pattern filled in by plain substitution: this catches texts the formatter
// reads as syntax (quotes, braces), values that go missing and numbers with grouping.
class EveryMessageTest : public ::testing::TestWithParam<QString> {};

TEST_P(EveryMessageTest, FormatsWithItsValues)
{
    const AppLocalizations &l10n = lookupAppLocalizations(GetParam());
    // Message keys run from 0 without gaps, so the index can be cast to a key.
    for (int i = 0; i < kMessageKeyCount; ++i) {
        const auto key = static_cast<MessageKey>(i);
        const MessageSpec &message = messageSpec(key);
        SCOPED_TRACE(std::string(message.name));
        // 0, 1 and 2 reach the different plural forms (French puts 0 with 1, English puts it with
        // 2), and 1000000 is large enough for digit grouping to show.
        for (const qint64 count : {qint64(0), qint64(1), qint64(2), qint64(1000000)}) {
            QVariantHash values;
            for (const MessageArgument &argument : message.arguments) {
                const QString name = QString::fromLatin1(argument.name);
                values.insert(name, argument.isNumber
                                        ? QVariant(name == u"count" ? count : 65535)
                                        : QVariant(QStringLiteral("<%1 'it''s' {x}>").arg(name)));
            }
            const QString result = l10n.format(key, values);
            EXPECT_FALSE(result.trimmed().isEmpty());
            // For a plural, text() gives the "other" form, so filling it in would give the wrong
            // expectation where the count picks "one". The exact comparison is left to messages
            // without forms.
            if (!message.plural) {
                QString expected = l10n.text(key);
                for (auto it = values.cbegin(); it != values.cend(); ++it) {
                    // The replacements run one after another over the same text, so a value
                    // already filled in is searched again. That works as long as no argument is
                    // named x, because {x} is part of the text values.
                    expected.replace(u'{' + it.key() + u'}', it.value().toString());
                }
                EXPECT_EQ(result, expected);
            }
            for (const MessageArgument &argument : message.arguments) {
                const QString name = QString::fromLatin1(argument.name);
                // This check reaches the plurals too. The pattern is asked first because a text
                // without the placeholder has nowhere to show the value.
                if (!argument.isNumber && l10n.text(key).contains(u'{' + name + u'}')) {
                    EXPECT_TRUE(result.contains(values.value(name).toString()))
                        << result.toStdString();
                }
            }
            // Plurals skip the exact comparison above, so a count grouped with commas or points is
            // looked for here.
            EXPECT_FALSE(result.contains(QStringLiteral("1,000,000")));
            EXPECT_FALSE(result.contains(QStringLiteral("1.000.000")));
        }
    }
}

// The language code becomes the end of the test name, where GoogleTest accepts only letters,
// digits and underscores. A code with a hyphen would need converting here.
INSTANTIATE_TEST_SUITE_P(Languages, EveryMessageTest, ::testing::ValuesIn(supportedLanguageCodes()),
                         [](const auto &info) { return info.param.toStdString(); });

// One count in one language with the expected result of two messages: one that shows the count in
// its text and one that is only a label changing with it.
struct PluralCase {
    const char16_t *language;
    qint64 count;
    const char16_t *batches;  // videzerDevicesPageBatchCount
    const char16_t *barcodes; // videzerDashboardBarcodes
};

// Both messages get the same count, so a row shows that the form is chosen even where the number
// is not displayed: German 0 gives "0 Stapel" and "Barcodes", French 0 gives "0 lot" and
// "code-barres".
TEST(PluralTest, CountChoosesTheFormByLanguage)
{
    const PluralCase cases[] = {
        {u"en", 1, u"1 batch", u"barcode"},
        {u"en", 0, u"0 batches", u"barcodes"},
        {u"en", 2, u"2 batches", u"barcodes"},
        {u"en", 1000000, u"1000000 batches", u"barcodes"},
        {u"de", 1, u"1 Stapel", u"Barcode"},
        {u"de", 0, u"0 Stapel", u"Barcodes"},
        {u"de", 2, u"2 Stapel", u"Barcodes"},
        {u"es", 1, u"1 lote", u"código de barras"},
        {u"es", 0, u"0 lotes", u"códigos de barras"},
        {u"es", 1000000, u"1000000 lotes", u"códigos de barras"},
        // French takes the one form for 0 as well; the form shows the count it was given.
        {u"fr", 0, u"0 lot", u"code-barres"},
        {u"fr", 1, u"1 lot", u"code-barres"},
        {u"fr", 2, u"2 lots", u"codes-barres"},
        {u"fr", 1000000, u"1000000 lots", u"codes-barres"},
        // Chinese has only the other form, even for 1.
        {u"zh", 1, u"1 个批次", u"个条码"},
        {u"zh", 0, u"0 个批次", u"个条码"},
        {u"zh", 2, u"2 个批次", u"个条码"},
    };
    for (const PluralCase &c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2").arg(QStringView(c.language)).arg(c.count).toStdString());
        const AppLocalizations &l10n = lookupAppLocalizations(c.language);
        EXPECT_EQ(l10n.videzerDevicesPageBatchCount(c.count), QStringView(c.batches));
        EXPECT_EQ(l10n.videzerDashboardBarcodes(c.count), QStringView(c.barcodes));
    }
}

struct MessageCase {
    const char16_t *language;
    // A plain function pointer, so the lambdas in the table must not capture anything; their
    // arguments are written out in the body.
    QString (*message)(const AppLocalizations &);
    const char16_t *expected;
};

TEST(MessageWithValuesTest, SamplesPerLanguage)
{
    const MessageCase cases[] = {
        {u"en", [](const AppLocalizations &l) { return l.videzerTarnwickServerListening(7400); },
         u"Listening on :7400"},
        {u"en", [](const AppLocalizations &l) { return l.videzerTarnwickServerErrorOnPort(65535); },
         u"Error on port 65535"},
        {u"en",
         [](const AppLocalizations &l) {
             // Two arguments of different kinds: the count picks "workflow" over "workflows",
             // while the file name is filled in as it is.
             return l.workflowsExportedSnackbar(1, QStringLiteral("a.tww"));
         },
         u"Exported 1 workflow to a.tww"},
        {u"en",
         [](const AppLocalizations &l) {
             return l.workflowsExportedSnackbar(12000, QStringLiteral("a.tww"));
         },
         u"Exported 12000 workflows to a.tww"},
        {u"en",
         [](const AppLocalizations &l) {
             // Braces and an apostrophe in a value are text, not syntax: {A} is not looked up as a
             // placeholder and the quote does not swallow what follows.
             return l.videzerScansPageClearBatchBody(QStringLiteral("Dock {A}'s"));
         },
         u"This will remove all scans from \"Dock {A}'s\". This cannot be undone."},
        {u"en",
         [](const AppLocalizations &l) {
             // The barcode is passed as text although it consists of digits, so number formatting
             // does not touch it.
             return l.workflowsDiagnosticsBanner(QStringLiteral("4006381333931"),
                                                 QStringLiteral("3s ago"));
         },
         u"Diagnostics: \"4006381333931\" · 3s ago"},
        {u"en",
         [](const AppLocalizations &l) {
             return l.supportSubmittedConfirmation(QStringLiteral("A1B2"));
         },
         u"Thanks! Your request was sent. Reference number: #A1B2"},
        {u"de", [](const AppLocalizations &l) { return l.videzerTarnwickServerListening(7400); },
         u"Lauscht auf :7400"},
        {u"de",
         [](const AppLocalizations &l) {
             return l.workflowsExportedSnackbar(1, QStringLiteral("a.tww"));
         },
         u"1 Workflow nach a.tww exportiert"},
        {u"de",
         [](const AppLocalizations &l) {
             return l.workflowsExportedSnackbar(3, QStringLiteral("a.tww"));
         },
         u"3 Workflows nach a.tww exportiert"},
        {u"de", [](const AppLocalizations &l) { return l.videzerScansPageSelectedCount(1234); },
         u"1234 ausgewählt"},
        {u"es", [](const AppLocalizations &l) { return l.videzerScansPageSelectedCount(1); },
         u"1 seleccionado"},
        {u"es", [](const AppLocalizations &l) { return l.videzerScansPageSelectedCount(3); },
         u"3 seleccionados"},
        {u"fr", [](const AppLocalizations &l) { return l.videzerScansPageSelectedCount(0); },
         u"0 sélectionné"},
        {u"fr", [](const AppLocalizations &l) { return l.videzerScansPageSelectedCount(2); },
         u"2 sélectionnés"},
        {u"de",
         [](const AppLocalizations &l) {
             // Joins the results for 1 and 7 so that one row covers both forms of a label without
             // a number.
             return l.videzerDashboardDays(1) + u' ' + l.videzerDashboardDays(7);
         },
         u"Tag Tage"},
        {u"es", [](const AppLocalizations &l) { return l.videzerTarnwickServerListening(7400); },
         u"Escuchando en :7400"},
        {u"es",
         [](const AppLocalizations &l) {
             return l.workflowsExportedSnackbar(1, QStringLiteral("a.tww"));
         },
         u"1 workflow exportado a a.tww"},
        {u"es",
         [](const AppLocalizations &l) {
             return l.workflowsExportedSnackbar(2, QStringLiteral("a.tww"));
         },
         u"2 workflows exportados a a.tww"},
        {u"es",
         [](const AppLocalizations &l) {
             return l.videzerScansPageCloseBatchBody(QStringLiteral("Almacén"));
         },
         u"Se eliminarán «Almacén» y todos sus escaneos. Esta acción no se puede deshacer."},
        {u"fr", [](const AppLocalizations &l) { return l.videzerTarnwickServerListening(7400); },
         u"À l'écoute sur\u00a0:7400"},
        {u"fr",
         [](const AppLocalizations &l) {
             // French takes the singular for 0, hence "0 workflow exporté". The apostrophe in the
             // file name must survive as well.
             return l.workflowsExportedSnackbar(0, QStringLiteral("l'export.tww"));
         },
         u"0 workflow exporté vers l'export.tww"},
        {u"fr",
         [](const AppLocalizations &l) {
             return l.workflowsExportedSnackbar(5, QStringLiteral("a.tww"));
         },
         u"5 workflows exportés vers a.tww"},
        {u"fr",
         [](const AppLocalizations &l) {
             // The expected text has a no-break space before the colon; an ordinary space there
             // would look the same in an editor but fail the comparison.
             return l.videzerScansPageExportFailed(QStringLiteral("disque plein"));
         },
         u"Échec de l'export\u00a0: disque plein"},
        {u"zh", [](const AppLocalizations &l) { return l.videzerTarnwickServerListening(7400); },
         u"正在监听 :7400"},
        {u"zh",
         [](const AppLocalizations &l) {
             // Chinese has one form, so 1 and 4 differ in the number only.
             return l.workflowsExportedSnackbar(1, QStringLiteral("a.tww"));
         },
         u"已将 1 个工作流导出到 a.tww"},
        {u"zh",
         [](const AppLocalizations &l) {
             return l.workflowsExportedSnackbar(4, QStringLiteral("a.tww"));
         },
         u"已将 4 个工作流导出到 a.tww"},
        {u"zh", [](const AppLocalizations &l) { return l.videzerScansPageSelectedCount(10000); },
         u"已选择 10000 项"},
    };
    for (const MessageCase &c : cases) {
        // Several rows share a language, so the expected text is what identifies the failing row.
        SCOPED_TRACE(QStringView(c.expected).toString().toStdString());
        EXPECT_EQ(c.message(lookupAppLocalizations(c.language)), QStringView(c.expected));
    }
}

TEST(MessageWithValuesTest, GenericFormatMatchesTheAccessor)
{
    const AppLocalizations &en = lookupAppLocalizations(u"en");
    // Values are passed by placeholder name. The 3 is a plain int here, while the tests above pass
    // qint64, and both have to be accepted as a count.
    EXPECT_EQ(en.format(MessageKey::videzerScansPageSelectedCount, {{QStringLiteral("count"), 3}}),
              en.videzerScansPageSelectedCount(3));
    EXPECT_EQ(en.format(MessageKey::videzerScansPageClearButton, {}),
              en.videzerScansPageClearButton());
    // A value left out is left empty rather than showing the pattern.
    EXPECT_EQ(en.format(MessageKey::videzerScansPageExportFailed, {}),
              QStringLiteral("Export failed: "));
}

// A supported code must lead to the catalogue that reports the same code, and anything else must
// throw rather than fall back to some language.
TEST(LookupTest, RefusesCodesWithoutACatalogue)
{
    for (const QString &code : supportedLanguageCodes()) {
        EXPECT_EQ(lookupAppLocalizations(code).localeName(), code);
    }
    // Matching is exact: upper case, a region after a hyphen or underscore, the empty string and
    // "auto" are all refused. A caller holding "de-DE" has to reduce it to "de" before the lookup.
    for (const char16_t *code : {u"it", u"", u"EN", u"de-DE", u"zh_CN", u"auto"}) {
        SCOPED_TRACE(QStringView(code).toString().toStdString());
        EXPECT_THROW(lookupAppLocalizations(code), std::invalid_argument);
    }
}

TEST(OfTest, ScreensTakeTheLanguageOfTheirWindow)
{
    // The parent is declared before its children on purpose. Locals are destroyed in reverse
    // order, so each child detaches itself first; the other way round the parent would delete an
    // object that lives on the stack.
    QObject window;
    QObject page(&window);
    QObject field(&page);
    AppLocalizations::setLanguageFor(&window, QStringLiteral("en"));
    // The language was set on the window only; field finds it two levels up, through page.
    EXPECT_EQ(AppLocalizations::of(&field).localeName(), u"en");

    // Setting it again replaces the language for the whole tree, and a new call of of() sees it at
    // once, from the window itself as well as from below.
    AppLocalizations::setLanguageFor(&window, QStringLiteral("es"));
    EXPECT_EQ(AppLocalizations::of(&field).localeName(), u"es");
    EXPECT_EQ(AppLocalizations::of(&window).localeName(), u"es");

    // A refused code throws and leaves the earlier setting in place, so the page is still Spanish
    // afterwards.
    EXPECT_THROW(AppLocalizations::setLanguageFor(&window, QStringLiteral("it")),
                 std::invalid_argument);
    EXPECT_EQ(AppLocalizations::of(&page).localeName(), u"es");

    // Without a parent or a setting of its own, an object gets German.
    QObject stray;
    EXPECT_EQ(AppLocalizations::of(&stray).localeName(), u"de");
}

} // namespace
