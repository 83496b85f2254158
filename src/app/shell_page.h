#pragma once

#include "intake/tarnwick_server.h"
#include "ui/scans_page.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class AppState;
class Clock;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class RefreshCoalescer;

// What the station knows of its own place on the network.
struct NetworkIdentity {
    QString hostName;
    QString fqdn;
    QStringList addresses;
};

enum class BluetoothStatus { off, starting, advertising, error };

// The main window's content: the brand-blue navigation rail on the left (entries,
// connection button, intake status, settings) and the selected page on the right.
// It owns the HTTP intake: started once the window is first shown, restarted
// whenever the port setting differs from the port last bound.
class ShellPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int railWidth = 220;
    enum Page { dashboard = 0, scans = 1, workflows = 2, devices = 3 };

    ShellPage(AppState &state, const Clock &clock, QWidget *parent = nullptr);
    ~ShellPage() override;

    int selectedPage() const { return m_selected; }
    void selectPage(int index);
    QWidget *currentPage() const { return m_page; }

    // Rebuilds the rail and the page in the colours of the palette now in force.
    void applyTheme();

    // Stops listening to the state and stops the intake; the window is closing.
    void shutdown();

    const TarnwickServer &server() const { return m_server; }
    // How the intake learns which application was in front when a scan arrived.
    void setForegroundCapture(TarnwickServer::ForegroundCapture capture)
    {
        m_server.setForegroundCapture(std::move(capture));
    }
    bool serverRunning() const { return m_running; }
    std::optional<QString> serverError() const { return m_error; }
    int boundPort() const { return m_boundPort; }

    // Clipboard, address opener and folders for the Scans page; used from its next build.
    void setScansPageServices(ScansPageServices services) { m_scansServices = std::move(services); }

    void setNetworkIdentity(const NetworkIdentity &identity);
    void setBluetoothStatus(BluetoothStatus status);

    // The texts of the status panel, top to bottom, and the colour of each dot.
    QStringList statusLines() const;
    QList<QColor> statusDotColors() const;
    QList<QToolButton *> navigationEntries() const { return m_entries; }
    QPushButton *connectionButton() const { return m_connection; }
    QToolButton *settingsButton() const { return m_settings; }

signals:
    void connectionCodeRequested();
    void settingsRequested();
    // A server start ended; `error` is empty on success.
    void serverStartFinished(const QString &error);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildRail();
    void refreshRail();
    void refreshEntries();
    void startServer();
    void onStateChanged();
    QWidget *createPage(int index);

    AppState &m_state;
    const Clock &m_clock;
    TarnwickServer m_server;
    bool m_running = false;
    std::optional<QString> m_error;
    int m_boundPort = -1;
    bool m_shownOnce = false;
    bool m_listening = true;
    NetworkIdentity m_identity;
    BluetoothStatus m_bluetooth = BluetoothStatus::off;
    ScansPageServices m_scansServices;

    int m_selected = dashboard;
    QWidget *m_rail = nullptr;
    QWidget *m_pageFrame = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    QWidget *m_page = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QList<QToolButton *> m_entries;
    QPushButton *m_connection = nullptr;
    QWidget *m_statusPanel = nullptr;
    QVBoxLayout *m_statusLayout = nullptr;
    QToolButton *m_settings = nullptr;
    QStringList m_statusLines;
    QList<QColor> m_statusDots;
    RefreshCoalescer *m_railCoalescer = nullptr;
};
