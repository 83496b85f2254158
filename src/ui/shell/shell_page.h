#pragma once

#include "ui/scans/scans_page.h"
#include "ui/settings/settings_dialog.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class AppState;
class Clock;
class MessageBar;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class RefreshCoalescer;
class StationServices;

// The main window's content: the brand-blue navigation rail on the left (entries,
// connection button, intake status, settings) and the selected page on the right.
// The station's services start once the window is first shown; the rail shows
// their status.
class ShellPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int railWidth = 220;
    enum Page { dashboard = 0, scans = 1, workflows = 2, devices = 3 };

    ShellPage(AppState &state, StationServices &services, const Clock &clock,
              QWidget *parent = nullptr);
    ~ShellPage() override;

    int selectedPage() const { return m_selected; }
    void selectPage(int index);
    QWidget *currentPage() const { return m_page; }

    // Rebuilds the rail and the page in the colours of the palette now in force.
    void applyTheme();

    // Stops listening to the state and shuts the services down; the window is closing.
    void shutdown();

    StationServices &services() const { return m_services; }

    // Clipboard, address opener and folders for the Scans page; used from its next build.
    void setScansPageServices(ScansPageServices services) { m_scansServices = std::move(services); }
    // The maker's service, address opener and log for the settings dialog.
    void setSettingsServices(SettingsServices services)
    {
        m_settingsServices = std::move(services);
    }

    // The texts of the status panel, top to bottom, and the colour of each dot.
    QStringList statusLines() const;
    QList<QColor> statusDotColors() const;
    QList<QToolButton *> navigationEntries() const { return m_entries; }
    // The translucent white behind the selected entry, and its move to a new one.
    QWidget *railHighlight() const { return m_highlight; }
    QPropertyAnimation *railHighlightMove() const { return m_highlightMove; }
    QPushButton *connectionButton() const { return m_connection; }
    QToolButton *settingsButton() const { return m_settings; }
    // Tells the outcome of every export, whichever page is shown when it ends.
    ExportReporter *exports() const { return m_exports; }
    // The message that a change could not be saved; null until one could not.
    MessageBar *storeFailureMessage() const;

signals:
    void connectionCodeRequested();
    void settingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildRail();
    void refreshRail();
    void refreshEntries();
    // Puts the highlight behind the selected entry, sliding there when `animate`.
    void moveHighlight(bool animate);
    void onStateChanged();
    void showStoreFailure(const QString &reason);
    void showConnectionCode();
    QWidget *createPage(int index);

    AppState &m_state;
    StationServices &m_services;
    const Clock &m_clock;
    bool m_shownOnce = false;
    bool m_listening = true;
    ScansPageServices m_scansServices;
    SettingsServices m_settingsServices;

    int m_selected = dashboard;
    QWidget *m_rail = nullptr;
    QWidget *m_pageFrame = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    QWidget *m_page = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QList<QToolButton *> m_entries;
    QWidget *m_highlight = nullptr;
    QPropertyAnimation *m_highlightMove = nullptr;
    QPushButton *m_connection = nullptr;
    QWidget *m_statusPanel = nullptr;
    QVBoxLayout *m_statusLayout = nullptr;
    QToolButton *m_settings = nullptr;
    QStringList m_statusLines;
    QList<QColor> m_statusDots;
    RefreshCoalescer *m_railCoalescer = nullptr;
    QPointer<MessageBar> m_storeFailure;
    ExportReporter *m_exports = nullptr;
};
