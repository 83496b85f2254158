#pragma once

#include "core/app_settings.h"

#include <QPointer>
#include <QString>
#include <QTranslator>
#include <QWidget>

class AppState;
class Clock;
class DesktopAppearance;
class ShellPage;
class StationServices;

// The main window: holds the shell, and follows the theme mode and the language
// of the settings the moment they change.
class TarnwickVidezerApp : public QWidget {
    Q_OBJECT

public:
    TarnwickVidezerApp(AppState &state, StationServices &services, const Clock &clock,
                       QWidget *parent = nullptr);
    ~TarnwickVidezerApp() override;

    ShellPage *shell() const { return m_shell; }

    // Follows the desktop's light or dark preference in the "system" theme mode
    // and its wish for no animations. Without an answer from `appearance`, the
    // system theme follows the platform palette.
    void followDesktop(DesktopAppearance *appearance);

    // The picture of the old theme fading out over the new one; null when none is.
    QWidget *themeFade() const { return m_fade; }

    // Puts the window where it was when it last closed, as `file` holds it (placed
    // on the screens there are now), and writes its place there when it closes.
    void rememberGeometryIn(const QString &file);
    bool isDarkTheme() const { return m_dark; }
    QString languageCode() const { return m_language; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyTheme(ThemeMode mode);
    // Applies the theme mode of the settings; a change of colours fades in.
    void followTheme();
    bool systemPrefersDark() const;
    void applyLanguage();

    AppState &m_state;
    ShellPage *m_shell = nullptr;
    bool m_platformDark;
    bool m_dark = false;
    QString m_language;
    QTranslator m_qtTranslator;
    QString m_geometryFile;
    QPointer<DesktopAppearance> m_appearance;
    QPointer<QWidget> m_fade;
};
