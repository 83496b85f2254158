#include "ui/settings/general_tab.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/small_dropdown.h"
#include "ui/controls/toggle_switch.h"
#include "ui/settings/segmented_control.h"
#include "ui/settings/settings_section.h"
#include "ui/style/app_style.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

const QStringList kLanguageCodes{u"auto"_s, u"en"_s, u"de"_s, u"fr"_s, u"es"_s, u"zh"_s};

QString languageText(const AppLocalizations &l10n, const QString &code)
{
    if (code == u"en") {
        return l10n.generalLanguageEnglish();
    }
    if (code == u"de") {
        return l10n.generalLanguageGerman();
    }
    if (code == u"fr") {
        return l10n.generalLanguageFrench();
    }
    if (code == u"es") {
        return l10n.generalLanguageSpanish();
    }
    if (code == u"zh") {
        return l10n.generalLanguageChinese();
    }
    return l10n.generalLanguageAuto();
}

} // namespace

GeneralTab::GeneralTab(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    QVBoxLayout *layout = SettingsSection::scrollablePage(this, l10n.settingsGeneral());

    layout->addWidget(SettingsSection::heading(l10n.generalSectionAppearance(), this));
    const QStringList themes{themeModeName(ThemeMode::system), themeModeName(ThemeMode::light),
                             themeModeName(ThemeMode::dark)};
    m_theme =
        new SegmentedControl(themes, {l10n.themeSystem(), l10n.themeLight(), l10n.themeDark()},
                             themeModeName(state.themeMode()), [this](const QString &value) {
                                 m_state.updateThemeMode(themeModeFromName(value));
                             });
    m_theme->setObjectName(QStringLiteral("themeControl"));
    layout->addWidget(
        SettingsSection::row(l10n.generalThemeLabel(), l10n.generalThemeBody(), m_theme, this));

    layout->addWidget(SettingsSection::heading(l10n.generalSectionLanguage(), this));
    m_languageTile = new QPushButton(this);
    m_languageTile->setObjectName(QStringLiteral("languageTile"));
    m_languageTile->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(m_languageTile, QStringLiteral("cardButton"));
    // The tile reads like the other rows: the title over the current choice.
    auto *tileLayout = new QHBoxLayout(m_languageTile);
    tileLayout->setContentsMargins(16, 12, 16, 12);
    auto *tileTexts = new QVBoxLayout;
    tileTexts->setSpacing(3);
    auto *tileTitle = new QLabel(l10n.generalLanguageLabel(), m_languageTile);
    AppStyle::setRole(tileTitle, QStringLiteral("title"));
    tileTexts->addWidget(tileTitle);
    m_languageChoice = SettingsSection::note(QString(), m_languageTile);
    m_languageChoice->setObjectName(QStringLiteral("languageChoice"));
    tileTexts->addWidget(m_languageChoice);
    tileLayout->addLayout(tileTexts, 1);
    for (QLabel *label : {tileTitle, m_languageChoice}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_languageTile->setMinimumHeight(62);
    connect(m_languageTile, &QPushButton::clicked, this, &GeneralTab::openLanguageDialog);
    layout->addWidget(m_languageTile);

    layout->addWidget(SettingsSection::heading(l10n.generalSectionSystem(), this));
    m_keepAwake = new ToggleSwitch;
    m_keepAwake->setObjectName(QStringLiteral("keepAwakeSwitch"));
    connect(m_keepAwake, &ToggleSwitch::clicked, this,
            [this](bool on) { m_state.updateKeepAwake(on); });
    layout->addWidget(SettingsSection::row(l10n.generalKeepAwakeLabel(),
                                           l10n.generalKeepAwakeBody(), m_keepAwake, this));

    layout->addWidget(SettingsSection::heading(l10n.generalSectionUpdates(), this));
    m_updateMode = new SmallDropdown(
        state.settings().updateMode, {u"disabled"_s, u"notify"_s, u"auto"_s},
        {l10n.generalUpdateModeDisabled(), l10n.generalUpdateModeNotify(),
         l10n.generalUpdateModeAuto()},
        [this](const QString &value) { m_state.updateUpdateMode(value); }, 280);
    m_updateMode->setObjectName(QStringLiteral("updateModeControl"));
    layout->addWidget(SettingsSection::row(l10n.generalUpdateBehaviorLabel(),
                                           l10n.generalUpdateBehaviorBody(), m_updateMode, this));

    layout->addWidget(SettingsSection::heading(l10n.generalSectionData(), this));
    m_reset = new QPushButton(l10n.generalResetAllDataButton());
    m_reset->setObjectName(QStringLiteral("resetAllDataButton"));
    m_reset->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(m_reset, QStringLiteral("dangerOutline"));
    connect(m_reset, &QPushButton::clicked, this, &GeneralTab::openResetConfirmation);
    layout->addWidget(SettingsSection::row(l10n.generalResetAllDataLabel(),
                                           l10n.generalResetAllDataBody(), m_reset, this));
    layout->addStretch(1);

    refresh();
    connect(&state, &AppState::changed, this, &GeneralTab::refresh);
}

QString GeneralTab::languageChoiceText(const QWidget *screen, const QString &code)
{
    return languageText(AppLocalizations::of(screen), code);
}

void GeneralTab::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const AppSettings &settings = m_state.settings();
    m_theme->setValue(themeModeName(settings.themeMode));
    m_languageChoice->setText(languageText(l10n, settings.preferredLanguage));
    m_keepAwake->setChecked(settings.keepAwake);
    m_updateMode->setCurrentValue(settings.updateMode);
}

QDialog *GeneralTab::openLanguageDialog()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("languageDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(l10n.generalLanguageLabel());
    AppStyle::makeSheet(dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 18);
    auto *title = new QLabel(l10n.generalLanguageLabel(), dialog);
    AppStyle::setRole(title, QStringLiteral("dialogTitle"));
    layout->addWidget(title);
    const QString current = m_state.settings().preferredLanguage;
    const QString shown = kLanguageCodes.contains(current) ? current : QStringLiteral("auto");
    for (const QString &code : kLanguageCodes) {
        auto *choice = new QRadioButton(languageText(l10n, code), dialog);
        choice->setObjectName(QStringLiteral("language_%1").arg(code));
        choice->setChecked(code == shown);
        connect(choice, &QRadioButton::clicked, dialog, [this, dialog, code] {
            dialog->close();
            m_state.updatePreferredLanguage(code);
        });
        layout->addWidget(choice);
    }
    dialog->open();
    return dialog;
}

QDialog *GeneralTab::openResetConfirmation()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("resetConfirmation"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(l10n.generalResetConfirmTitle());
    dialog->setMinimumWidth(420);
    AppStyle::makeSheet(dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(12);
    auto *title = new QLabel(l10n.generalResetConfirmTitle(), dialog);
    AppStyle::setRole(title, QStringLiteral("dialogTitle"));
    layout->addWidget(title);
    auto *body = new QLabel(l10n.generalResetConfirmBody(), dialog);
    body->setWordWrap(true);
    layout->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(l10n.cancel(), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *confirm = new QPushButton(l10n.generalResetAllDataButton(), dialog);
    confirm->setObjectName(QStringLiteral("confirmResetButton"));
    AppStyle::setRole(confirm, QStringLiteral("danger"));
    connect(confirm, &QPushButton::clicked, dialog, [this, dialog] {
        dialog->accept();
        if (const AppState::Result failure = m_state.resetAllData()) {
            QMessageBox::warning(this, AppLocalizations::of(this).generalResetConfirmTitle(),
                                 *failure);
        }
    });
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    dialog->open();
    return dialog;
}
