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
    }
    return supportedLanguageCodes().constFirst();
}

QString chooseLanguage(const QString &preferredLanguage)
{
    return chooseLanguage(preferredLanguage, QLocale::system().uiLanguages());
}

bool loadQtTranslations(QTranslator &translator, const QString &code)
{
    // Chinese is the simplified script; QLocale("zh") resolves to zh_Hans_CN, whose
    // fallbacks include the installed qtbase_zh_CN.
    return translator.load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
