#pragma once

#include <QString>
#include <QWidget>

class AppState;
class QDialog;
class QLabel;
class QPushButton;
class SegmentedControl;
class SmallDropdown;
class ToggleSwitch;

// The General tab: theme, language, keep-awake, update behaviour and the reset
// of all data. Every control writes through the station state at once.
class GeneralTab : public QWidget {
    Q_OBJECT

public:
    GeneralTab(AppState &state, QWidget *parent = nullptr);

    // The text the language tile shows for a stored language code.
    static QString languageChoiceText(const QWidget *screen, const QString &code);

    QPushButton *languageTile() const { return m_languageTile; }
    // The subtitle of the tile: the current choice.
    QLabel *languageChoice() const { return m_languageChoice; }
    QPushButton *resetButton() const { return m_reset; }
    SegmentedControl *themeControl() const { return m_theme; }
    SmallDropdown *updateModeControl() const { return m_updateMode; }
    ToggleSwitch *keepAwakeSwitch() const { return m_keepAwake; }

    // Opens the language choice; returns the dialog (closed on a choice).
    QDialog *openLanguageDialog();
    // Opens the confirmation of the reset; returns it.
    QDialog *openResetConfirmation();

private:
    void refresh();

    AppState &m_state;
    SegmentedControl *m_theme = nullptr;
    QPushButton *m_languageTile = nullptr;
    QLabel *m_languageChoice = nullptr;
    ToggleSwitch *m_keepAwake = nullptr;
    SmallDropdown *m_updateMode = nullptr;
    QPushButton *m_reset = nullptr;
};
