#pragma once

#include "l10n/app_localizations_messages.h"
#include "l10n/message_keys.h"

#include <QString>
#include <QStringView>
#include <QVariantHash>

#include <unicode/uversion.h>

#include <memory>
#include <span>

class QObject;

U_NAMESPACE_BEGIN
class PluralRules;
U_NAMESPACE_END

// Every text the station shows, in one language. Reach a message through its typed
// accessor (`l10n.videzerScansPageClearButton()`, `l10n.videzerScansPageSelectedCount(3)`),
// or through `text`/`format` with a MessageKey when the key is chosen at run time.
//
// Catalogues are immutable and live for the whole run; get one from
// `lookupAppLocalizations` or, inside a screen, from `of`.
class AppLocalizations : public AppLocalizationsMessages<AppLocalizations> {
public:
    AppLocalizations(const AppLocalizations &) = delete;
    AppLocalizations &operator=(const AppLocalizations &) = delete;
    ~AppLocalizations();

    // "de", "en", "es", "fr" or "zh"; it selects the plural rules.
    QString localeName() const { return m_localeName; }

    // The text of a fixed message. For a message with values this is its pattern
    // (the other form of a plural), with the {name} places still in it.
    QString text(MessageKey key) const;

    // A message with its values put in. Numbers are written in plain decimal digits;
    // a plural message takes its form from the value named "count". A value that is
    // not given is left empty (a missing number is 0).
    QString format(MessageKey key, const QVariantHash &values) const;

    // The catalogue in force for `screen`: the language set with `setLanguageFor` on
    // the window that holds it. Asking outside such a window is a programming error;
    // it is logged and answered with the catalogue of the default language.
    static const AppLocalizations &of(const QObject *screen);

    // Puts the catalogue of `code` in force for `window` and everything below it.
    static void setLanguageFor(QObject *window, const QString &code);

protected:
    explicit AppLocalizations(QStringView code);

private:
    bool takesOneForm(qint64 count) const;

    QString m_localeName;
    std::span<const MessageEntry> m_entries;
    std::unique_ptr<const icu::PluralRules> m_pluralRules;
};

class AppLocalizationsDe final : public AppLocalizations {
public:
    AppLocalizationsDe() : AppLocalizations(u"de") {}
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    AppLocalizationsEn() : AppLocalizations(u"en") {}
};

class AppLocalizationsEs final : public AppLocalizations {
public:
    AppLocalizationsEs() : AppLocalizations(u"es") {}
};

class AppLocalizationsFr final : public AppLocalizations {
public:
    AppLocalizationsFr() : AppLocalizations(u"fr") {}
};

class AppLocalizationsZh final : public AppLocalizations {
public:
    AppLocalizationsZh() : AppLocalizations(u"zh") {}
};

// The catalogue of a language code: "de", "en", "es", "fr" or "zh" exactly. Any other
// code throws std::invalid_argument; `chooseLanguage` never gives one.
const AppLocalizations &lookupAppLocalizations(QStringView code);
