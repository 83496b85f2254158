/*
 * Keeps the main window in step with its theme, its language and its place on the screen. Theme
 * triggers from the settings, the desktop and the platform end in followTheme(), which works out
 * dark or light and acts only when that answer flips. applyLanguage() likewise returns early when
 * the language code is unchanged. The constructor applies both before it builds the shell, and
 * closeEvent() shuts the shell down before it writes the geometry.
 */
#include "ui/shell/tarnwick_videzer_app.h"

#include "core/app_state.h"
#include "core/base/window_placement.h"
#include "l10n/app_localizations.h"
#include "l10n/language_choice.h"
#include "platform/linux/desktop_appearance.h"
#include "ui/controls/wheel_guard.h"
#include "ui/shell/shell_page.h"
#include "ui/style/app_style.h"
#include "ui/style/motion.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSaveFile>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The platform's palette is hidden behind the application's once that is set:
// a palette that takes every colour from the platform is put in place for the
// reading, and ours back at once (a theme change of the platform is rare).
bool platformPaletteIsDark()
{
    const QPalette ours = QGuiApplication::palette();
    QPalette platform = ours;
    platform.setResolveMask(0);
    QApplication::setPalette(platform);
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    QApplication::setPalette(ours);
    return dark;
}

} // namespace

// The platform's brightness is read in the initialiser list, before applyTheme() lays the
// application's palette over the platform's; afterwards the same expression would report our own
// theme.
TarnwickVidezerApp::TarnwickVidezerApp(AppState &state, StationServices &services,
                                       const Clock &clock, QWidget *parent)
    : QWidget(parent), m_state(state),
      m_platformDark(QGuiApplication::palette().color(QPalette::Window).lightness() < 128)
{
    setWindowTitle(QStringLiteral("Tarnwick Videzer"));
    resize(1180, 760);
    setMinimumSize(760, 520);
    installWheelGuard();
    // Language and colours are in place before the shell's widgets are created. This is
    // applyTheme() and not followTheme(), because the latter goes on to use m_shell, which is
    // still null here.
    applyLanguage();
    applyTheme(state.themeMode());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_shell = new ShellPage(state, services, clock, this);
    layout->addWidget(m_shell);

    connect(&state, &AppState::themeModeChanged, this, &TarnwickVidezerApp::followTheme);
    connect(&state, &AppState::changed, this, &TarnwickVidezerApp::applyLanguage);
}

TarnwickVidezerApp::~TarnwickVidezerApp()
{
    // The application holds only a pointer to the translator, which is a member and dies with this
    // window.
    QCoreApplication::removeTranslator(&m_qtTranslator);
}

void TarnwickVidezerApp::applyTheme(ThemeMode mode)
{
    m_dark = mode == ThemeMode::dark || (mode == ThemeMode::system && systemPrefersDark());
    AppStyle::apply(m_dark);
}

bool TarnwickVidezerApp::systemPrefersDark() const
{
    // The desktop's answer wins if there is one and it states a preference; otherwise the platform
    // palette decides. A deleted appearance object clears the QPointer and counts as no answer.
    if (m_appearance && m_appearance->scheme() &&
        *m_appearance->scheme() != DesktopAppearance::Scheme::noPreference) {
        return *m_appearance->scheme() == DesktopAppearance::Scheme::dark;
    }
    return m_platformDark;
}

void TarnwickVidezerApp::followTheme()
{
    const bool wasDark = m_dark;
    const bool dark = m_state.themeMode() == ThemeMode::dark ||
                      (m_state.themeMode() == ThemeMode::system && systemPrefersDark());
    // Going from light to system on a light desktop ends here, with no restyling and no fade.
    if (dark == wasDark) {
        return;
    }
    // A picture of the window in the old colours over the window in the new,
    // fading out: every widget changes colour at once, as one.
    if (motion::enabled() && isVisible() && !m_fade) {
        auto *fade = new QLabel(this);
        fade->setObjectName(QStringLiteral("themeFade"));
        // The label is still hidden, so the picture does not contain it. It has to be taken before
        // applyTheme() below, or it would show the new colours.
        fade->setPixmap(grab());
        fade->setGeometry(rect());
        fade->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *opacity = new QGraphicsOpacityEffect(fade);
        fade->setGraphicsEffect(opacity);
        fade->show();
        fade->raise();
        auto *animation = new QPropertyAnimation(opacity, "opacity", fade);
        animation->setDuration(motion::themeChangeMs);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        // Deleting the label also deletes the effect and the animation and clears m_fade, which
        // lets the next theme change fade again. A change during a fade switches the colours
        // beneath it without a second picture.
        connect(animation, &QPropertyAnimation::finished, fade, &QObject::deleteLater);
        animation->start();
        m_fade = fade;
    }
    applyTheme(m_state.themeMode());
    m_shell->applyTheme();
}

void TarnwickVidezerApp::followDesktop(DesktopAppearance *appearance)
{
    m_appearance = appearance;
    connect(appearance, &DesktopAppearance::schemeChanged, this, &TarnwickVidezerApp::followTheme);
    const auto followMotion = [appearance] { motion::setEnabled(appearance->animationsEnabled()); };
    connect(appearance, &DesktopAppearance::animationsChanged, this, followMotion);
    // Motion is settled before the theme, so that a desktop without animations gets no fade from
    // the next call.
    followMotion();
    followTheme();
}

bool TarnwickVidezerApp::event(QEvent *event)
{
    if (event->type() == QEvent::ThemeChange) {
        // Remembered in a fixed light or dark mode too, so that a later switch to system mode
        // finds the current answer.
        m_platformDark = platformPaletteIsDark();
        followTheme();
    }
    return QWidget::event(event);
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
    // One translator object serves every language: it is taken out before it is loaded again, and
    // stays out when loading fails.
    QCoreApplication::removeTranslator(&m_qtTranslator);
    if (loadQtTranslations(m_qtTranslator, code)) {
        QCoreApplication::installTranslator(&m_qtTranslator);
    }
    // Screens read the catalogue when they refresh; the change was announced to them.
}

void TarnwickVidezerApp::rememberGeometryIn(const QString &file)
{
    // Set before the early returns, so that closing writes the place even when none could be read.
    m_geometryFile = file;
    QFile stored(file);
    if (!stored.open(QIODevice::ReadOnly)) {
        return; // the first start: the desktop places the window
    }
    const auto geometry = WindowGeometry::fromText(QString::fromUtf8(stored.readAll()).trimmed());
    if (!geometry) {
        return;
    }
    QList<QRect> screens;
    if (const QScreen *primary = QGuiApplication::primaryScreen()) {
        screens.append(primary->availableGeometry());
    }
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen()) {
            screens.append(screen->availableGeometry());
        }
    }
    // The normal rectangle is set first and the maximized state added on top, so that leaving the
    // maximized state has a rectangle to return to.
    setGeometry(placeWindow(geometry->normal, screens, minimumSize()));
    if (geometry->maximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void TarnwickVidezerApp::closeEvent(QCloseEvent *event)
{
    m_shell->shutdown();
    if (!m_geometryFile.isEmpty()) {
        // Where the window was is a convenience: a file that cannot be written
        // only means the next start opens at the default place.
        QDir().mkpath(QFileInfo(m_geometryFile).absolutePath());
        // The old file is replaced only by commit(), so a write that fails midway keeps the
        // previous place.
        QSaveFile file(m_geometryFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(WindowGeometry{normalGeometry(), isMaximized()}.toText().toUtf8());
            file.commit();
        }
    }
    QWidget::closeEvent(event);
}
