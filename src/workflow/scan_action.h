#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <array>

class UrlOpener;

// What kind of content a scanned value holds, as far as the station can act on it.
enum class ScanActionType { url, phone, email, sms, geo, wifi, contact, calendar, unknown };

// The fixed description of one kind. `key` is what the disabled-actions setting
// holds; `chipText` is the same in every language.
struct ScanActionDef {
    ScanActionType type;
    QStringView key;
    QStringView label;
    QStringView description;
    QStringView chipText;
};

// One description per kind except unknown, in kind order.
const std::array<ScanActionDef, 8> &scanActionDefs();

// Recognises the kind from the trimmed value's prefix (without regard to case) or
// as a bare mailbox address. Never fails.
ScanActionType detectActionType(const QString &rawValue);

// The description of the kind; unknown has none and answers the url description.
const ScanActionDef &defForType(ScanActionType type);

// Only links and e-mail addresses are opened by the station.
bool isLaunchable(ScanActionType type);

// The address that launching the value opens, or an invalid URL when nothing is
// to be opened (a kind that is not opened, or a value that is no valid address).
// Links are read as a browser reads a typed address: characters a URL cannot
// hold as they are (spaces, "<", a lone "%") are percent-encoded, and the
// scheme stays the one the kind was recognised by.
QUrl scanActionUrl(const QString &rawValue, ScanActionType type);

// Opens the value's address in its default application. False when there is no
// address to open or the desktop refused it.
bool launchScanAction(const QString &rawValue, ScanActionType type, UrlOpener &opener);
