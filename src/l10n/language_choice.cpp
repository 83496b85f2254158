#include "l10n/language_choice.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QStringList supportedLanguageCodes()
{
    return {QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr"),
            QStringLiteral("zh")};
}

bool isSupportedLanguage(QStringView code)
{
    return supportedLanguageCodes().contains(code);
}

QString languageCodeOf(QStringView localeName)
{
    qsizetype end = 0;
    while (end < localeName.size() && localeName[end] != u'-' && localeName[end] != u'_' &&
           localeName[end] != u'.' && localeName[end] != u'@') {
        ++end;
    }
    return localeName.first(end).toString().toLower();
}

namespace {

bool isNeutralLocaleName(QStringView localeName)
{
    const QString code = languageCodeOf(localeName);
    return code == u"c" || code == u"posix";
}

} // namespace

QString chooseLanguage(const QString &preferredLanguage, const QStringList &systemLanguages)
{
    // A forced language stands alone: when it is not supported, the default applies
    // rather than the system's list.
    const QStringList wanted =
        preferredLanguage == u"auto" ? systemLanguages : QStringList{preferredLanguage};
    for (const QString &name : wanted) {
        const QString code = languageCodeOf(name);
        if (isSupportedLanguage(code)) {
            return code;
        }
        // The C locale of a service account or a container names no language:
        // its texts are the English of the C library.
        if (isNeutralLocaleName(name)) {
            return QStringLiteral("en");
        }
    }
    return supportedLanguageCodes().constFirst();
}

QString chooseLanguage(const QString &preferredLanguage)
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C) {
        return chooseLanguage(preferredLanguage, {QStringLiteral("C")});
    }
    return chooseLanguage(preferredLanguage, system.uiLanguages());
}

bool loadQtTranslations(QTranslator &translator, const QString &code)
{
    // Chinese is the simplified script; QLocale("zh") resolves to zh_Hans_CN, whose
    // fallbacks include the installed qtbase_zh_CN.
    return translator.load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
