/*
 * Turns message keys into display text from static catalogues, one immutable object per language.
 * Fixed texts come straight from the table, while messages with values pass through ICU's
 * MessageFormat once the count has picked the one or other form. A window carries its language
 * code as a dynamic property; a screen climbs its parents to that property and looks the code up.
 */
#include "l10n/app_localizations.h"

#include "l10n/language_choice.h"

#include <QObject>
#include <QVariant>
#include <QtGlobal>

#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <stdexcept>
#include <vector>

namespace {

// Dynamic property of a window that names the language of its screens.
constexpr char kLanguageProperty[] = "vzLanguage";

QString fromStatic(std::u16string_view text)
{
    // The catalogue texts are static data; no copy is needed.
    return QString::fromRawData(reinterpret_cast<const QChar *>(text.data()),
                                static_cast<qsizetype>(text.size()));
}

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

AppLocalizations::AppLocalizations(QStringView code)
    : m_localeName(code.toString()), m_entries(catalogueEntries(code))
{
    // `text` and `format` index this table by key without a bounds check, so it must hold one
    // entry for each key.
    Q_ASSERT(m_entries.size() == kMessageKeyCount);
    UErrorCode status = U_ZERO_ERROR;
    m_pluralRules.reset(
        icu::PluralRules::forLocale(icu::Locale(code.toLatin1().constData()), status));
    if (U_FAILURE(status)) {
        // Without the rules only a count of exactly 1 takes the one form.
        qWarning("No plural rules for %s: %s", qPrintable(m_localeName), u_errorName(status));
        m_pluralRules.reset();
    }
}

AppLocalizations::~AppLocalizations() = default;

QString AppLocalizations::text(MessageKey key) const
{
    return fromStatic(m_entries[static_cast<std::size_t>(key)].other);
}

// Any plural category besides "one" takes the other form. Exactly 1 is settled before the rules
// are asked, so it holds for Chinese too, whose rules have no "one". French rules count 0 as
// "one", so 0 takes the one form there but the other form in English.
bool AppLocalizations::takesOneForm(qint64 count) const
{
    if (count == 1) {
        return true;
    }
    if (!m_pluralRules) {
        return false;
    }
    return m_pluralRules->select(static_cast<double>(count)) == u"one";
}

QString AppLocalizations::format(MessageKey key, const QVariantHash &values) const
{
    const MessageEntry &entry = m_entries[static_cast<std::size_t>(key)];
    const MessageSpec &message = messageSpec(key);
    std::u16string_view pattern = entry.other;
    // An entry with an empty one form uses the other form whatever the count is.
    if (message.plural && !entry.one.empty() &&
        takesOneForm(values.value(QStringLiteral("count")).toLongLong())) {
        pattern = entry.one;
    }
    // Texts without arguments skip ICU, so their apostrophes and braces are literal; patterns with
    // arguments follow MessageFormat's quoting rules.
    if (message.arguments.empty()) {
        return fromStatic(pattern);
    }

    // Every value goes in as text, so numbers keep plain digits with no grouping.
    std::vector<icu::UnicodeString> names;
    // Runs parallel to `names`: ICU pairs the two by index, so both must be filled in the same
    // pass.
    std::vector<icu::Formattable> arguments;
    names.reserve(message.arguments.size());
    arguments.reserve(message.arguments.size());
    for (const MessageArgument &argument : message.arguments) {
        const QString name = QString::fromLatin1(argument.name);
        const QVariant value = values.value(name);
        const QString text =
            argument.isNumber ? QString::number(value.toLongLong()) : value.toString();
        names.push_back(toIcu(name));
        arguments.emplace_back(toIcu(text));
    }

    UErrorCode status = U_ZERO_ERROR;
    const icu::MessageFormat formatter(
        icu::UnicodeString(pattern.data(), static_cast<int32_t>(pattern.size())),
        icu::Locale(m_localeName.toLatin1().constData()), status);
    icu::UnicodeString result;
    // ICU calls do nothing once `status` holds a failure, so the check below also catches a
    // pattern that did not parse.
    formatter.format(names.data(), arguments.data(), static_cast<int32_t>(arguments.size()), result,
                     status);
    if (U_FAILURE(status)) {
        qWarning("Message %s (%s) does not format: %s", message.name.data(),
                 qPrintable(m_localeName), u_errorName(status));
        return fromStatic(pattern);
    }
    return fromIcu(result);
}

const AppLocalizations &AppLocalizations::of(const QObject *screen)
{
    // The search starts at `screen` itself and the nearest language wins. A null `screen` skips
    // the loop and gets the default.
    for (const QObject *object = screen; object; object = object->parent()) {
        const QVariant language = object->property(kLanguageProperty);
        if (language.isValid()) {
            return lookupAppLocalizations(language.toString());
        }
    }
    qWarning("AppLocalizations::of called outside a window with a language");
    return lookupAppLocalizations(supportedLanguageCodes().constFirst());
}

void AppLocalizations::setLanguageFor(QObject *window, const QString &code)
{
    // Refuse unknown codes here, where the mistake is made, not in a later `of`.
    lookupAppLocalizations(code);
    window->setProperty(kLanguageProperty, code);
}

const AppLocalizations &lookupAppLocalizations(QStringView code)
{
    // The first call builds all five catalogues, whichever code it asks for; the references handed
    // out stay valid until static objects are destroyed at exit.
    static const AppLocalizationsDe de;
    static const AppLocalizationsEn en;
    static const AppLocalizationsEs es;
    static const AppLocalizationsFr fr;
    static const AppLocalizationsZh zh;
    if (code == u"de") {
        return de;
    }
    if (code == u"en") {
        return en;
    }
    if (code == u"es") {
        return es;
    }
    if (code == u"fr") {
        return fr;
    }
    if (code == u"zh") {
        return zh;
    }
    throw std::invalid_argument("No catalogue for language \"" + code.toString().toStdString() +
                                "\"; supported are de, en, es, fr and zh.");
}
