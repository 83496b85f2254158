#pragma once

#include "core/app_settings.h"

#include <QString>
#include <QTranslator>
#include <QWidget>

class AppState;
class Clock;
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
    bool isDarkTheme() const { return m_dark; }
    QString languageCode() const { return m_language; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void applyTheme(ThemeMode mode);
    void applyLanguage();

    AppState &m_state;
    ShellPage *m_shell = nullptr;
    bool m_systemDark;
    bool m_dark = false;
    QString m_language;
    QTranslator m_qtTranslator;
};
