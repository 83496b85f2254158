#include "workflow/scan_action.h"

#include "platform/url_opener.h"

#include <QRegularExpression>

namespace {

struct PrefixRule {
    QStringView prefix;
    ScanActionType type;
};

// Tested in this order; the first prefix that matches decides.
constexpr std::array<PrefixRule, 13> kPrefixes{{
    {u"http://", ScanActionType::url},
    {u"https://", ScanActionType::url},
    {u"ftp://", ScanActionType::url},
    {u"tel:", ScanActionType::phone},
    {u"callto:", ScanActionType::phone},
    {u"mailto:", ScanActionType::email},
    {u"sms:", ScanActionType::sms},
    {u"smsto:", ScanActionType::sms},
    {u"geo:", ScanActionType::geo},
    {u"wifi:s:", ScanActionType::wifi},
    {u"wifi:t:", ScanActionType::wifi},
    {u"begin:vcard", ScanActionType::contact},
    {u"mecard:", ScanActionType::contact},
}};

constexpr QStringView kEventPrefix = u"begin:vevent";

const std::array<ScanActionDef, 8> kDefs{{
    {ScanActionType::url, u"url", u"Links", u"Show an \"Open Link\" button on URL barcodes.",
     u"Open Link"},
    {ScanActionType::phone, u"phone", u"Phone numbers",
     u"Show a \"Call\" button on phone number barcodes.", u"Call"},
    {ScanActionType::email, u"email", u"Email addresses",
     u"Show a \"Send Email\" button on email barcodes.", u"Send Email"},
    {ScanActionType::sms, u"sms", u"SMS", u"Show a \"Send Message\" button on SMS barcodes.",
     u"Message"},
    {ScanActionType::geo, u"geo", u"Locations", u"Show an \"Open Maps\" button on geo barcodes.",
     u"Open Maps"},
    {ScanActionType::wifi, u"wifi", u"Wi-Fi networks", u"Show a Wi-Fi indicator on Wi-Fi barcodes.",
     u"Wi-Fi"},
    {ScanActionType::contact, u"contact", u"Contacts",
     u"Show a contact indicator on vCard barcodes.", u"Contact"},
    {ScanActionType::calendar, u"calendar", u"Calendar events",
     u"Show a calendar indicator on event barcodes.", u"Event"},
}};

// The value without white space at either end, as a view: values can be very long
// and are looked at on every tile, so nothing is copied.
QStringView trimmedView(const QString &value)
{
    return QStringView(value).trimmed();
}

bool isMailbox(QStringView value)
{
    // Cheap refusals first; the expression is the rule.
    if (value.count(u'@') != 1) {
        return false;
    }
    static const QRegularExpression mailbox(
        QStringLiteral("^[a-zA-Z0-9._%+\\-]+@[a-zA-Z0-9.\\-]+\\.[a-zA-Z]{2,}$"));
    return mailbox.match(value).hasMatch();
}

// `value` without a leading `prefix` (any letter case), trimmed again.
QString withoutPrefix(QStringView value, std::initializer_list<QStringView> prefixes)
{
    for (QStringView prefix : prefixes) {
        if (value.startsWith(prefix, Qt::CaseInsensitive)) {
            return value.mid(prefix.size()).trimmed().toString();
        }
    }
    return value.toString();
}

// A link as a browser takes a typed address; only web and file-transfer addresses
// with a host are links.
QUrl linkUrl(QStringView value)
{
    const QUrl url(value.toString(), QUrl::TolerantMode);
    const QString scheme = url.scheme();
    const bool web = scheme == u"http" || scheme == u"https" || scheme == u"ftp";
    return web && !url.host().isEmpty() ? url : QUrl();
}

QUrl withPath(const QString &scheme, const QString &path)
{
    QUrl url;
    url.setScheme(scheme);
    url.setPath(path);
    return url;
}

} // namespace

const std::array<ScanActionDef, 8> &scanActionDefs()
{
    return kDefs;
}

ScanActionType detectActionType(const QString &rawValue)
{
    const QStringView value = trimmedView(rawValue);
    for (const PrefixRule &rule : kPrefixes) {
        if (value.startsWith(rule.prefix, Qt::CaseInsensitive)) {
            return rule.type;
        }
    }
    if (value.startsWith(kEventPrefix, Qt::CaseInsensitive)) {
        return ScanActionType::calendar;
    }
    return isMailbox(value) ? ScanActionType::email : ScanActionType::unknown;
}

const ScanActionDef &defForType(ScanActionType type)
{
    for (const ScanActionDef &def : kDefs) {
        if (def.type == type) {
            return def;
        }
    }
    return kDefs.front();
}

bool isLaunchable(ScanActionType type)
{
    return type == ScanActionType::url || type == ScanActionType::email;
}

QUrl scanActionUrl(const QString &rawValue, ScanActionType type)
{
    const QStringView value = trimmedView(rawValue);
    QUrl url;
    switch (type) {
    case ScanActionType::url:
        url = linkUrl(value);
        break;
    case ScanActionType::geo:
        url = QUrl(value.toString(), QUrl::StrictMode);
        break;
    case ScanActionType::phone:
        url = withPath(QStringLiteral("tel"), withoutPrefix(value, {u"tel:", u"callto:"}));
        break;
    case ScanActionType::email:
        url = value.startsWith(u"mailto:", Qt::CaseInsensitive)
                  ? QUrl(value.toString(), QUrl::TolerantMode)
                  : withPath(QStringLiteral("mailto"), value.toString());
        break;
    case ScanActionType::sms:
        url = withPath(QStringLiteral("sms"), withoutPrefix(value, {u"smsto:", u"sms:"}));
        break;
    case ScanActionType::wifi:
    case ScanActionType::contact:
    case ScanActionType::calendar:
    case ScanActionType::unknown:
        return {};
    }
    return url.isValid() && !url.scheme().isEmpty() ? url : QUrl();
}

bool launchScanAction(const QString &rawValue, ScanActionType type, UrlOpener &opener)
{
    const QUrl url = scanActionUrl(rawValue, type);
    return url.isValid() && opener.open(url);
}
