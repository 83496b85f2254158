#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QTranslator;

// The languages of the catalogues, in order; the first (German) is used when none of
// the user's languages is supported (the C and POSIX locales give English).
QStringList supportedLanguageCodes();
bool isSupportedLanguage(QStringView code);

// The language part of a locale name or language tag, in lower case:
// "fr-CA" and "fr_CA" give "fr", "zh-Hans-CN" gives "zh".
QString languageCodeOf(QStringView localeName);

// The language the station shows. `preferredLanguage` is the setting of that name:
// "auto" walks `systemLanguages` (the user's preferred languages, most wanted first)
// and takes the first whose language is supported, English for "C" or "POSIX" (a
// locale without a language); any other value forces its own language. When nothing
// is supported the first supported language is used.
QString chooseLanguage(const QString &preferredLanguage, const QStringList &systemLanguages);

// As above with the operating system's preferred languages; the C locale (LANG or
// LC_ALL "C", "C.UTF-8" or "POSIX") counts as "C".
QString chooseLanguage(const QString &preferredLanguage);

// Loads Qt's own translations of its standard texts (button captions, context menus)
// for `code` into `translator`. Returns false when they are not installed, in which
// case Qt shows its English source texts.
bool loadQtTranslations(QTranslator &translator, const QString &code);
