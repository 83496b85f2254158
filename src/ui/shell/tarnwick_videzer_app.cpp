#include "ui/shell/tarnwick_videzer_app.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "l10n/language_choice.h"
#include "ui/controls/wheel_guard.h"
#include "ui/shell/shell_page.h"
#include "ui/style/app_style.h"

#include <QApplication>
#include <QCloseEvent>
#include <QVBoxLayout>

TarnwickVidezerApp::TarnwickVidezerApp(AppState &state, StationServices &services,
                                       const Clock &clock, QWidget *parent)
    : QWidget(parent), m_state(state),
      m_systemDark(QGuiApplication::palette().color(QPalette::Window).lightness() < 128)
{
    setWindowTitle(QStringLiteral("Tarnwick Videzer"));
    resize(1180, 760);
    setMinimumSize(760, 520);
    installWheelGuard();
    applyLanguage();
    applyTheme(state.themeMode());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_shell = new ShellPage(state, services, clock, this);
    layout->addWidget(m_shell);

    connect(&state, &AppState::themeModeChanged, this, [this](ThemeMode mode) {
        const bool wasDark = m_dark;
        applyTheme(mode);
        if (wasDark != m_dark) {
            m_shell->applyTheme();
        }
    });
    connect(&state, &AppState::changed, this, &TarnwickVidezerApp::applyLanguage);
}

TarnwickVidezerApp::~TarnwickVidezerApp()
{
    QCoreApplication::removeTranslator(&m_qtTranslator);
}

void TarnwickVidezerApp::applyTheme(ThemeMode mode)
{
    m_dark = mode == ThemeMode::dark || (mode == ThemeMode::system && m_systemDark);
    AppStyle::apply(m_dark);
}

void TarnwickVidezerApp::applyLanguage()
{
    const QString code = chooseLanguage(m_state.settings().preferredLanguage);
    if (code == m_language) {
        return;
    }
    m_language = code;
    AppLocalizations::setLanguageFor(this, code);
    QLocale::setDefault(QLocale(code));
    QCoreApplication::removeTranslator(&m_qtTranslator);
    if (loadQtTranslations(m_qtTranslator, code)) {
        QCoreApplication::installTranslator(&m_qtTranslator);
    }
    // Screens read the catalogue when they refresh; the change was announced to them.
}

void TarnwickVidezerApp::closeEvent(QCloseEvent *event)
{
    m_shell->shutdown();
    QWidget::closeEvent(event);
}
