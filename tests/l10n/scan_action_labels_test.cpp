/*
 * Checks the English label and explanation that belong to each scan action key, and what comes
 * back for a key that is not known. Both tests pass the English texts in explicitly, so the
 * language of the system plays no part.
 */
#include "l10n/app_localizations.h"
#include "l10n/scan_action_labels.h"

#include "l10n/qt_printers.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanActionLabelsTest, EveryKindHasItsTexts)
{
    struct Case {
        const char16_t *key;
        const char16_t *label;
        const char16_t *body;
    };
    const Case cases[] = {
        {u"url", u"Links", u"Show an \"Open Link\" button on URL barcodes."},
        {u"phone", u"Phone numbers", u"Show a \"Call\" button on phone number barcodes."},
        {u"email", u"Email addresses", u"Show a \"Send Email\" button on email barcodes."},
        {u"sms", u"SMS", u"Show a \"Send Message\" button on SMS barcodes."},
        {u"geo", u"Locations", u"Show an \"Open Maps\" button on geo barcodes."},
        {u"wifi", u"Wi-Fi networks", u"Show a Wi-Fi indicator on Wi-Fi barcodes."},
        {u"contact", u"Contacts", u"Show a contact indicator on vCard barcodes."},
        {u"calendar", u"Calendar events", u"Show a calendar indicator on event barcodes."},
    };
    const AppLocalizations &en = lookupAppLocalizations(u"en");
    // The key is the trace text, so a failure names the row: for wifi the label must be Wi-Fi
    // networks.
    for (const Case &c : cases) {
        const QString key = QString::fromUtf16(c.key);
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(localizedScanActionLabel(en, key), QStringView(c.label));
        EXPECT_EQ(localizedScanActionBody(en, key), QStringView(c.body));
    }
}

// An unknown key comes back unchanged as its own label, with an empty body. URL is in the list
// because keys are case-sensitive: only url is known.
TEST(ScanActionLabelsTest, UnknownKindGivesKeyAndNoBody)
{
    const AppLocalizations &en = lookupAppLocalizations(u"en");
    for (const QString &key : {QStringLiteral("unknown"), QStringLiteral("URL"), QString()}) {
        EXPECT_EQ(localizedScanActionLabel(en, key), key);
        EXPECT_TRUE(localizedScanActionBody(en, key).isEmpty());
    }
}

} // namespace
