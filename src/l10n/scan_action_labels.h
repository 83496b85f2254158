#pragma once

#include <QString>

class AppLocalizations;

// Texts of the scan-action kinds ("url", "phone", "email", "sms", "geo", "wifi",
// "contact", "calendar") in the settings dialog.

// The localized label of a kind, or `key` itself when it names no kind.
QString localizedScanActionLabel(const AppLocalizations &l10n, const QString &key);

// The localized description of a kind, or an empty text when `key` names no kind.
QString localizedScanActionBody(const AppLocalizations &l10n, const QString &key);
