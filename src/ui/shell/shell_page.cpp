#include "ui/shell/shell_page.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "station/station_services.h"
#include "ui/controls/message_bar.h"
#include "ui/controls/refresh_coalescer.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/devices/devices_page.h"
#include "ui/scans/scans_page.h"
#include "ui/shell/connection_code_dialog.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/barcode_glyph.h"
#include "ui/style/icons.h"
#include "ui/style/motion.h"
#include "ui/workflows/workflow_file_dialogs.h"
#include "ui/workflows/workflows_tab.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Breaks `text` at spaces into lines no wider than `width`; a push button draws
// each line of its text but does not wrap it.
QString wrapToWidth(const QString &text, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            lines.append(line);
            line = word;
        } else {
            line = longer;
        }
    }
    lines.append(line);
    return lines.join(QLatin1Char('\n'));
}
const QColor dotRed(0xEF, 0x53, 0x50);
const QColor textLightRed(0xEF, 0x9A, 0x9A);
const QColor dotGreen(0x66, 0xBB, 0x6A);
const QColor dotOrange(0xFF, 0xA7, 0x26);
const QColor dotLightBlue(0x64, 0xB5, 0xF6);
// White at 18 % opacity.
const QColor kSelectedEntryBackground(255, 255, 255, 46);

// A navigation entry: icon, text and, while selected, a white dot at its right end.
class NavEntry : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QToolButton::paintEvent(event);
        if (isChecked()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QPointF(width() - 14, height() / 2.0), 3, 3);
        }
    }
};

// The translucent white behind the selected navigation entry; it slides from
// entry to entry when the selection changes.
class RailHighlight : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kSelectedEntryBackground);
        painter.drawRoundedRect(rect(), 8, 8);
    }
};

// The page area: the surface colour with two rounded corners.
class PageFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const qreal radius = 16;
        QPainterPath path;
        path.moveTo(r.left(), r.top() + radius);
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
        path.lineTo(r.right(), r.top());
        path.lineTo(r.right(), r.bottom() - radius);
        path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius),
                   0, -90);
        path.lineTo(r.left(), r.bottom());
        path.closeSubpath();
        painter.fillPath(path, AppColors::surface());
    }
};

// A status dot: a small disc of the status's colour.
QPixmap statusDot(const QColor &color, int size)
{
    QPixmap dot(size, size);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, size, size));
    return dot;
}

} // namespace

ShellPage::ShellPage(AppState &state, StationServices &services, const Clock &clock,
                     QWidget *parent)
    : QWidget(parent), m_state(state), m_services(services), m_clock(clock)
{
    setObjectName(QStringLiteral("shellPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_rail = new QWidget(this);
    m_rail->setFixedWidth(railWidth);
    layout->addWidget(m_rail);

    m_pageFrame = new PageFrame(this);
    auto *shadow = new QGraphicsDropShadowEffect(m_pageFrame);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    m_pageFrame->setGraphicsEffect(shadow);
    m_pageLayout = new QVBoxLayout(m_pageFrame);
    m_pageLayout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(m_pageFrame, 1);
    layout->setContentsMargins(0, 0, 0, 0);

    // Export outcomes outlive the Scans page that started them.
    m_exports = new ExportReporter(m_pageFrame);

    buildRail();
    m_railCoalescer = new RefreshCoalescer(m_rail, [this] { refreshRail(); });
    connect(&m_state, &AppState::changed, this, &ShellPage::onStateChanged);
    connect(&m_state, &AppState::storeFailed, this, &ShellPage::showStoreFailure);
    connect(&m_services, &StationServices::statusChanged, this, &ShellPage::refreshRail);
    refreshRail();
    selectPage(dashboard);
}

ShellPage::~ShellPage()
{
    shutdown();
}

void ShellPage::buildRail()
{
    auto *rail = new QVBoxLayout(m_rail);
    rail->setContentsMargins(12, 18, 12, 14);
    rail->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 0, 0);
    header->setSpacing(10);
    auto *logo = new QLabel(m_rail);
    logo->setPixmap(Icons::pixmap(IconKind::qrScanner, Qt::white, 30));
    header->addWidget(logo);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = new QLabel(QStringLiteral("Tarnwick"), m_rail);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    m_title->setFont(titleFont);
    m_title->setObjectName(QStringLiteral("railTitle"));
    m_subtitle = new QLabel(m_rail);
    QFont subFont = m_subtitle->font();
    subFont.setPointSizeF(subFont.pointSizeF() * 0.8);
    subFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    m_subtitle->setFont(subFont);
    m_subtitle->setObjectName(QStringLiteral("railSubtitle"));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    rail->addLayout(header);
    rail->addSpacing(22);

    m_highlight = new RailHighlight(m_rail);
    m_highlight->setObjectName(QStringLiteral("railHighlight"));
    m_highlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_highlightMove = new QPropertyAnimation(m_highlight, "geometry", m_highlight);
    m_highlightMove->setDuration(motion::railSelectionMs);
    m_highlightMove->setEasingCurve(QEasingCurve::OutCubic);
    for (int i = 0; i < 4; ++i) {
        auto *entry = new NavEntry(m_rail);
        entry->setCheckable(true);
        entry->setAutoExclusive(true);
        entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        entry->setIconSize(QSize(20, 20));
        entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        entry->setFixedHeight(40);
        entry->setCursor(Qt::PointingHandCursor);
        connect(entry, &QToolButton::clicked, this, [this, i] { selectPage(i); });
        // The highlight follows its entry when the rail is laid out again.
        entry->installEventFilter(this);
        m_entries.append(entry);
        rail->addWidget(entry);
    }
    rail->addStretch();

    m_connection = new QPushButton(m_rail);
    m_connection->setIconSize(QSize(18, 18));
    m_connection->setCursor(Qt::PointingHandCursor);
    m_connection->setObjectName(QStringLiteral("connectionCodeButton"));
    connect(m_connection, &QPushButton::clicked, this, &ShellPage::showConnectionCode);
    rail->addWidget(m_connection);
    rail->addSpacing(8);

    m_statusPanel = new QWidget(m_rail);
    m_statusPanel->setObjectName(QStringLiteral("statusPanel"));
    m_statusPanel->setAttribute(Qt::WA_StyledBackground);
    m_statusLayout = new QVBoxLayout(m_statusPanel);
    m_statusLayout->setContentsMargins(10, 8, 10, 8);
    m_statusLayout->setSpacing(3);
    rail->addWidget(m_statusPanel);
    rail->addSpacing(8);

    m_settings = new QToolButton(m_rail);
    m_settings->setIcon(Icons::icon(IconKind::gear, AppColors::railIdle(), 22));
    m_settings->setIconSize(QSize(22, 22));
    m_settings->setAutoRaise(true);
    m_settings->setCursor(Qt::PointingHandCursor);
    m_settings->setObjectName(QStringLiteral("railSettings"));
    connect(m_settings, &QToolButton::clicked, this, [this] {
        emit settingsRequested();
        showSettingsDialog(this, m_state, m_clock, m_settingsServices);
    });
    rail->addWidget(m_settings, 0, Qt::AlignLeft);
}

void ShellPage::refreshEntries()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QStringList names{l10n.videzerNavDashboard(), l10n.videzerNavScans(),
                            l10n.videzerNavWorkflows(), l10n.videzerNavDevices()};
    const std::array<IconKind, 4> icons{IconKind::analytics, IconKind::analytics, IconKind::bolt,
                                        IconKind::devices};
    for (int i = 0; i < m_entries.size(); ++i) {
        QToolButton *entry = m_entries[i];
        const bool selected = i == m_selected;
        const QColor color = selected ? QColor(Qt::white) : AppColors::railIdle();
        entry->setChecked(selected);
        entry->setText(QStringLiteral("  ") + names[i]);
        // The glyph is drawn again in the entry's colour on every change.
        entry->setIcon(i == scans ? BarcodeGlyph::icon(color, 20)
                                  : Icons::icon(icons[i], color, 20));
        AppStyle::setRole(entry, selected ? QStringLiteral("railOn") : QStringLiteral("rail"));
    }
}

void ShellPage::moveHighlight(bool animate)
{
    const QRect target = m_entries.value(m_selected)->geometry();
    m_highlightMove->stop();
    if (animate && motion::enabled() && m_highlight->isVisible() &&
        m_highlight->geometry() != target) {
        m_highlightMove->setStartValue(m_highlight->geometry());
        m_highlightMove->setEndValue(target);
        m_highlightMove->start();
    } else {
        m_highlight->setGeometry(target);
    }
}

bool ShellPage::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        watched == m_entries.value(m_selected) &&
        m_highlightMove->state() != QAbstractAnimation::Running) {
        moveHighlight(false);
    }
    return QWidget::eventFilter(watched, event);
}

void ShellPage::refreshRail()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const AppSettings &settings = m_state.settings();
    m_subtitle->setText(l10n.videzerRailSubtitle());
    refreshEntries();
    m_connection->ensurePolished();
    // The button spans the rail less its margins; its icon, gap and padding take the rest.
    const int textWidth = railWidth - 2 * 12 - m_connection->iconSize().width() - 16;
    m_connection->setText(
        wrapToWidth(l10n.videzerShowConnectionCode(), m_connection->fontMetrics(), textWidth));
    m_connection->setIcon(Icons::icon(IconKind::qrCode, Qt::white, 18));
    const bool running = m_services.serverRunning();
    m_connection->setEnabled(running);
    m_settings->setToolTip(l10n.settings());

    while (QLayoutItem *item = m_statusLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_statusLines.clear();
    m_statusDots.clear();
    const auto addLine = [this](const QString &text, const QColor &textColor,
                                std::optional<QColor> dot, bool mono = false, int maxLines = 0) {
        auto *row = new QWidget(m_statusPanel);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(7);
        if (dot) {
            auto *d = new QLabel(row);
            d->setFixedSize(8, 8);
            d->setPixmap(statusDot(*dot, 8));
            h->addWidget(d, 0, Qt::AlignVCenter);
            m_statusDots.append(*dot);
        }
        auto *label = new QLabel(text, row);
        label->setObjectName(QStringLiteral("statusLine"));
        // The status's own colour, from what the station reports.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, textColor);
        label->setPalette(palette);
        QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
        f.setPixelSize(11);
        label->setFont(f);
        if (maxLines > 0) {
            label->setWordWrap(true);
            label->setMaximumHeight(label->fontMetrics().lineSpacing() * maxLines);
        }
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        h->addWidget(label, 1);
        m_statusLayout->addWidget(row);
        m_statusLines.append(text);
    };

    const int port = settings.port;
    const std::optional<QString> error = m_services.serverError();
    if (error) {
        addLine(l10n.videzerTarnwickServerErrorOnPort(port), textLightRed, dotRed);
    } else if (running) {
        addLine(l10n.videzerTarnwickServerListening(port), Qt::white, dotGreen);
    } else {
        addLine(l10n.videzerTarnwickServerStarting(), Qt::white, dotOrange);
    }
    const NetworkIdentity identity = m_services.identity().value_or(NetworkIdentity());
    if (running) {
        const QString name = identity.fqdn.isEmpty() ? identity.hostName : identity.fqdn;
        if (!name.isEmpty()) {
            addLine(name, AppColors::railIdle(), std::nullopt);
        }
        for (const QString &address : identity.addresses) {
            addLine(address, AppColors::railIdle(), std::nullopt, true);
        }
    }
    if (error) {
        addLine(*error, dotRed, std::nullopt, false, 2);
    }
    if (settings.bluetoothEnabled) {
        switch (m_services.bluetoothStatus()) {
        case BleGattServer::Status::advertising:
            addLine(l10n.videzerTarnwickServerBluetoothAdvertising(), Qt::white, dotLightBlue);
            break;
        case BleGattServer::Status::starting:
            addLine(l10n.videzerTarnwickServerBluetoothStarting(), Qt::white, dotOrange);
            break;
        case BleGattServer::Status::off:
            addLine(l10n.videzerTarnwickServerBluetoothOff(), Qt::white, dotOrange);
            break;
        case BleGattServer::Status::error:
            addLine(l10n.videzerTarnwickServerBluetoothError(), Qt::white, dotRed);
            // The reason below it, in the colour of the lines that can be read
            // on the rail; in full in the tooltip when three lines cut it.
            if (const QString why = m_services.bluetoothError().value_or(QString());
                !why.isEmpty()) {
                addLine(why, AppColors::railIdle(), std::nullopt, false, 3);
                m_statusLayout->itemAt(m_statusLayout->count() - 1)->widget()->setToolTip(why);
            }
            break;
        }
    }
}

QStringList ShellPage::statusLines() const
{
    return m_statusLines;
}

QList<QColor> ShellPage::statusDotColors() const
{
    return m_statusDots;
}

void ShellPage::showConnectionCode()
{
    emit connectionCodeRequested();
    const AppSettings &settings = m_state.settings();
    auto *dialog =
        new ConnectionCodeDialog(m_services.identity().value_or(NetworkIdentity()), settings.port,
                                 settings.bluetoothEnabled, settings.videzerNameOverride, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QWidget *ShellPage::createPage(int index)
{
    switch (index) {
    case dashboard:
        return new DashboardPage(m_state, m_clock, m_pageFrame);
    case scans: {
        ScansPageServices services = m_scansServices;
        services.exports = m_exports;
        return new ScansPage(m_state, m_clock, services, m_pageFrame);
    }
    case workflows:
        return new WorkflowsTab(m_state, m_clock, WorkflowFileDialogs::system(), m_pageFrame);
    default:
        return new DevicesPage(m_state, m_pageFrame);
    }
}

void ShellPage::selectPage(int index)
{
    const int before = m_selected;
    m_selected = std::clamp(index, 0, 3);
    // Pages keep nothing across selections: each selection builds its page afresh.
    delete m_page;
    m_page = createPage(m_selected);
    m_pageLayout->addWidget(m_page);
    m_page->show();
    // An export's outcome shown over the page area stays above the new page.
    m_exports->hostBar()->raise();
    refreshEntries();
    moveHighlight(m_selected != before);
}

void ShellPage::applyTheme()
{
    m_pageFrame->update();
    refreshRail();
    // The page is built again in the new colours; what the user was doing on the
    // Workflows and Scans pages stays. The new page is of the old one's kind.
    if (auto *tab = qobject_cast<WorkflowsTab *>(m_page)) {
        const WorkflowsTab::Kept kept = tab->keep();
        selectPage(m_selected);
        static_cast<WorkflowsTab *>(m_page)->restore(kept);
    } else if (auto *scans = qobject_cast<ScansPage *>(m_page)) {
        const ScansPageState kept = scans->pageState();
        selectPage(m_selected);
        static_cast<ScansPage *>(m_page)->restorePageState(kept);
    } else {
        selectPage(m_selected);
    }
}

void ShellPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // After the first frame is on screen, not inside the show.
        QTimer::singleShot(0, this, [this] {
            if (m_listening) {
                m_services.start();
            }
        });
    }
}

void ShellPage::onStateChanged()
{
    if (m_listening) {
        m_railCoalescer->announce();
    }
}

void ShellPage::shutdown()
{
    if (!m_listening) {
        return;
    }
    m_listening = false;
    disconnect(&m_state, &AppState::changed, this, &ShellPage::onStateChanged);
    disconnect(&m_state, &AppState::storeFailed, this, &ShellPage::showStoreFailure);
    m_services.shutdown();
}

MessageBar *ShellPage::storeFailureMessage() const
{
    return m_storeFailure;
}

void ShellPage::showStoreFailure(const QString &reason)
{
    // Over the whole window, the settings included: the change taken back may
    // have been made there.
    if (!m_storeFailure) {
        m_storeFailure = new MessageBar(window());
    }
    m_storeFailure->showMessage(AppLocalizations::of(this).videzerShellChangeNotSaved(reason), true,
                                0);
    m_storeFailure->raise();
}
