#include "l10n/scan_action_labels.h"

#include "l10n/app_localizations.h"

#include <array>

namespace {

struct ScanActionTexts {
    QStringView key;
    MessageKey label;
    MessageKey body;
};

constexpr std::array<ScanActionTexts, 8> kScanActionTexts{{
    {u"url", MessageKey::scanActionLinksLabel, MessageKey::scanActionLinksBody},
    {u"phone", MessageKey::scanActionPhoneLabel, MessageKey::scanActionPhoneBody},
    {u"email", MessageKey::scanActionEmailLabel, MessageKey::scanActionEmailBody},
    {u"sms", MessageKey::scanActionSmsLabel, MessageKey::scanActionSmsBody},
    {u"geo", MessageKey::scanActionGeoLabel, MessageKey::scanActionGeoBody},
    {u"wifi", MessageKey::scanActionWifiLabel, MessageKey::scanActionWifiBody},
    {u"contact", MessageKey::scanActionContactLabel, MessageKey::scanActionContactBody},
    {u"calendar", MessageKey::scanActionCalendarLabel, MessageKey::scanActionCalendarBody},
}};

const ScanActionTexts *find(const QString &key)
{
    for (const ScanActionTexts &texts : kScanActionTexts) {
        if (texts.key == key) {
            return &texts;
        }
    }
    return nullptr;
}

} // namespace

QString localizedScanActionLabel(const AppLocalizations &l10n, const QString &key)
{
    const ScanActionTexts *texts = find(key);
    return texts ? l10n.text(texts->label) : key;
}

QString localizedScanActionBody(const AppLocalizations &l10n, const QString &key)
{
    const ScanActionTexts *texts = find(key);
    return texts ? l10n.text(texts->body) : QString();
}
