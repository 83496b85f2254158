#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class AppState;
class Clock;
class MakerServiceClient;
class UrlOpener;
class QLabel;
class QToolButton;
class QVBoxLayout;

// What the dialog needs from outside the station state; any part may be null.
struct SettingsServices {
    MakerServiceClient *maker = nullptr;
    UrlOpener *urlOpener = nullptr;
    // The recent diagnostic log for a support request.
    std::function<QString()> logTail;
};

// The settings window: drawn over the whole main window behind a 38 % black
// barrier that keeps the window behind from being used while it is open. A title
// bar with a close button, the rail of tabs on the left and the selected tab on
// the right. Every tab writes through the station state at once.
class SettingsDialog : public QWidget {
    Q_OBJECT

public:
    enum Tab { general, connection, scan, exportTab, barcodeDisplay, about, getSupport };
    static constexpr int maxWidth = 1100;
    static constexpr int maxHeight = 880;
    static constexpr int edgeMargin = 40;
    static constexpr int railWidth = 190;
    static constexpr int barrierAlpha = 97; // 38 % of 255

    // `window` is covered; the dialog deletes itself when closed.
    SettingsDialog(AppState &state, const Clock &clock, SettingsServices services, QWidget *window);

    // The size of the dialog inside a window of `window` size.
    static QSize panelSize(QSize window);

    int selectedTab() const { return m_selected; }
    void selectTab(int tab);
    QWidget *currentTab() const { return m_tab; }
    QWidget *panel() const { return m_panel; }
    QToolButton *railEntry(int tab) const { return m_entries.value(tab); }
    QToolButton *helpCenterEntry() const { return m_helpCenter; }
    QToolButton *closeButton() const { return m_close; }

    // The address of the online help; the Help Center entry is inert without one.
    void setHelpAddress(const QUrl &address);
    QUrl helpAddress() const { return m_helpAddress; }
    // The note shown when the help could not be opened; hidden otherwise.
    QLabel *helpFailureNote() const { return m_helpFailure; }

signals:
    void helpCenterRequested(const QUrl &address);

public:
    // Opens the help address; when that fails, fetches it again and tries a new one.
    QCoro::Task<> openHelpCenter();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void buildRail(QWidget *rail);
    QToolButton *addRailEntry(QWidget *rail, QVBoxLayout *layout, int kind, const QString &text);
    void refreshRail();
    QWidget *createTab(int tab);
    void placePanel();
    void scheduleRebuild();

    AppState &m_state;
    const Clock &m_clock;
    SettingsServices m_services;
    QLabel *m_helpFailure = nullptr;
    int m_selected = general;
    QString m_builtLanguage;
    bool m_builtDark = false;
    bool m_rebuildPending = false;
    QUrl m_helpAddress;
    QWidget *m_panel = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_tab = nullptr;
    QList<QToolButton *> m_entries;
    QToolButton *m_helpCenter = nullptr;
    QToolButton *m_close = nullptr;
};

// Opens the settings dialog over the window of `context`.
SettingsDialog *showSettingsDialog(QWidget *context, AppState &appState, const Clock &clock,
                                   SettingsServices services = {});
