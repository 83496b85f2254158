#include "ui/settings/settings_dialog.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "platform/url_opener.h"
#include "ui/settings/about_tab.h"
#include "ui/settings/barcode_display_tab.h"
#include "ui/settings/connection_tab.h"
#include "ui/settings/export_tab.h"
#include "ui/settings/general_tab.h"
#include "ui/settings/maker_service.h"
#include "ui/settings/scan_tab.h"
#include "ui/settings/support_tab.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kHelpCenter = -1;
constexpr qreal kInertOpacity = 0.45;

IconKind railIcon(int tab)
{
    switch (tab) {
    case SettingsDialog::general:
        return IconKind::gear;
    case SettingsDialog::connection:
        return IconKind::wifi;
    case SettingsDialog::scan:
        return IconKind::qrScanner;
    case SettingsDialog::exportTab:
        return IconKind::download;
    case SettingsDialog::barcodeDisplay:
        return IconKind::table;
    case SettingsDialog::about:
        return IconKind::info;
    case SettingsDialog::getSupport:
        return IconKind::email;
    default:
        return IconKind::link;
    }
}

} // namespace

SettingsDialog::SettingsDialog(AppState &state, const Clock &clock, SettingsServices services,
                               QWidget *window)
    : QWidget(window), m_state(state), m_clock(clock), m_services(std::move(services))
{
    setObjectName(QStringLiteral("settingsDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    window->installEventFilter(this);
    if (m_services.maker) {
        m_helpAddress = m_services.maker->helpAddress();
    }
    build();
    if (m_services.maker) {
        connect(m_services.maker, &MakerServiceClient::helpAddressChanged, this,
                &SettingsDialog::setHelpAddress);
        m_services.maker->fetchHelpUrl(false,
                                       MakerService::httpLocale(MakerService::systemLocaleName()));
    }
    connect(&state, &AppState::changed, this, &SettingsDialog::scheduleRebuild);
    connect(&state, &AppState::themeModeChanged, this, &SettingsDialog::scheduleRebuild);
}

QSize SettingsDialog::panelSize(QSize window)
{
    return {std::max(0, std::min(maxWidth, window.width() - 2 * edgeMargin)),
            std::max(0, std::min(maxHeight, window.height() - 2 * edgeMargin))};
}

void SettingsDialog::build()
{
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget());
    m_builtLanguage = l10n.localeName();
    m_builtDark = AppColors::isDark();
    // The keyboard stays in the dialog when the control that held it is built again
    // (a theme or language change): on that control when it is there again, else on
    // the dialog, so that Escape and Tab keep working.
    QWidget *focused = QApplication::focusWidget();
    const bool focusInside = m_panel && (!focused || isAncestorOf(focused));
    const QString focusedName = focused && focusInside ? focused->objectName() : QString();
    delete m_panel;
    m_entries.clear();

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("settingsPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    AppStyle::setRole(m_panel, QStringLiteral("sheet"));
    auto *outer = new QVBoxLayout(m_panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *titleBar = new QWidget(m_panel);
    titleBar->setObjectName(QStringLiteral("settingsTitleBar"));
    titleBar->setAttribute(Qt::WA_StyledBackground);
    AppStyle::setRole(titleBar, QStringLiteral("header"));
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(20, 10, 12, 10);
    auto *title = new QLabel(l10n.settings(), titleBar);
    title->setObjectName(QStringLiteral("settingsTitle"));
    AppStyle::setRole(title, QStringLiteral("dialogTitle"));
    titleLayout->addWidget(title, 1);
    m_close = new QToolButton(titleBar);
    m_close->setObjectName(QStringLiteral("settingsClose"));
    m_close->setIcon(Icons::icon(IconKind::close, AppColors::onSurfaceMuted(), 20));
    m_close->setIconSize(QSize(20, 20));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(l10n.close());
    connect(m_close, &QToolButton::clicked, this, &QWidget::close);
    titleLayout->addWidget(m_close);
    outer->addWidget(titleBar);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto *rail = new QWidget(m_panel);
    rail->setObjectName(QStringLiteral("settingsRail"));
    rail->setFixedWidth(railWidth);
    rail->setAttribute(Qt::WA_StyledBackground);
    AppStyle::setRole(rail, QStringLiteral("sidebar"));
    buildRail(rail);
    body->addWidget(rail);
    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    body->addLayout(m_contentLayout, 1);
    outer->addLayout(body, 1);

    // Over the foot of the dialog, shown for a few seconds when the help fails to open.
    m_helpFailure = new QLabel(l10n.settingsHelpCenterOpenFailed(), m_panel);
    m_helpFailure->setObjectName(QStringLiteral("helpFailure"));
    AppStyle::setRole(m_helpFailure, QStringLiteral("toast"));
    m_helpFailure->hide();

    m_tab = nullptr;
    selectTab(m_selected);
    placePanel();
    m_panel->show();
    if (focusInside) {
        const QList<QWidget *> same = focusedName.isEmpty()
                                          ? QList<QWidget *>()
                                          : m_panel->findChildren<QWidget *>(focusedName);
        if (same.size() == 1 && same.first()->focusPolicy() != Qt::NoFocus) {
            same.first()->setFocus(Qt::OtherFocusReason);
        } else {
            setFocus(Qt::OtherFocusReason);
        }
    }
}

void SettingsDialog::buildRail(QWidget *rail)
{
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget());
    auto *layout = new QVBoxLayout(rail);
    layout->setContentsMargins(10, 12, 10, 12);
    layout->setSpacing(2);
    const QStringList names{l10n.settingsGeneral(),        l10n.settingsConnection(),
                            l10n.settingsScan(),           l10n.settingsExport(),
                            l10n.settingsBarcodeDisplay(), l10n.settingsAbout()};
    for (int tab = general; tab <= about; ++tab) {
        addRailEntry(rail, layout, tab, names[tab]);
    }
    layout->addStretch(1);
    auto *divider = new QWidget(rail);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    AppStyle::setRole(divider, QStringLiteral("divider"));
    layout->addWidget(divider);
    layout->addSpacing(6);
    m_helpCenter = addRailEntry(rail, layout, kHelpCenter, l10n.settingsHelpCenter());
    addRailEntry(rail, layout, getSupport, l10n.settingsGetSupport());
    refreshRail();
}

QToolButton *SettingsDialog::addRailEntry(QWidget *rail, QVBoxLayout *layout, int kind,
                                          const QString &text)
{
    auto *entry = new QToolButton(rail);
    entry->setObjectName(kind == kHelpCenter ? QStringLiteral("railHelpCenter")
                                             : QStringLiteral("railEntry%1").arg(kind));
    // A name too wide for the rail goes on two lines rather than being cut; measured
    // in the bold face of the selected entry.
    QFont bold = entry->font();
    bold.setBold(true);
    const int room = railWidth - 20 - 20 - 18 - 10;
    QString shown = text;
    bool twoLines = false;
    if (QFontMetrics(bold).horizontalAdvance(text) > room) {
        const qsizetype before = text.lastIndexOf(u' ', text.size() / 2);
        const qsizetype after = text.indexOf(u' ', text.size() / 2);
        const qsizetype space =
            before < 0  ? after
            : after < 0 ? before
                        : (text.size() / 2 - before <= after - text.size() / 2 ? before : after);
        if (space > 0) {
            shown[space] = u'\n';
            twoLines = true;
        }
    }
    entry->setText(shown);
    entry->setToolTip(text);
    entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    entry->setIconSize(QSize(18, 18));
    entry->setFixedHeight(twoLines ? 50 : 36);
    entry->setAutoRaise(true);
    if (kind == kHelpCenter) {
        connect(entry, &QToolButton::clicked, this, [this] {
            if (MakerService::isHelpAddress(m_helpAddress)) {
                emit helpCenterRequested(m_helpAddress);
                openHelpCenter();
            }
        });
    } else {
        connect(entry, &QToolButton::clicked, this, [this, kind] { selectTab(kind); });
        m_entries.insert(kind, entry);
    }
    layout->addWidget(entry);
    return entry;
}

void SettingsDialog::refreshRail()
{
    const auto style = [](QToolButton *entry, bool selected, IconKind icon) {
        const QColor text = selected ? AppColors::brand() : AppColors::onSurfaceSoft();
        entry->setIcon(Icons::icon(icon, text, 18));
        AppStyle::setRole(entry, selected ? QStringLiteral("navOn") : QStringLiteral("nav"));
    };
    for (int tab = 0; tab < m_entries.size(); ++tab) {
        style(m_entries[tab], tab == m_selected, railIcon(tab));
    }
    style(m_helpCenter, false, railIcon(kHelpCenter));
    const bool known = m_helpAddress.isValid();
    auto *effect = new QGraphicsOpacityEffect(m_helpCenter);
    effect->setOpacity(known ? 1.0 : kInertOpacity);
    m_helpCenter->setGraphicsEffect(effect);
    m_helpCenter->setCursor(known ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SettingsDialog::setHelpAddress(const QUrl &address)
{
    m_helpAddress = address;
    refreshRail();
}

QWidget *SettingsDialog::createTab(int tab)
{
    switch (tab) {
    case general:
        return new GeneralTab(m_state, m_panel);
    case connection:
        return new ConnectionTab(m_state, m_panel);
    case scan:
        return new ScanTab(m_state, m_panel);
    case exportTab:
        return new ExportTab(m_state, m_services.urlOpener, m_panel);
    case barcodeDisplay:
        return new BarcodeDisplayTab(m_state, m_panel);
    case about:
        return new AboutTab(m_clock, m_panel);
    default:
        return new SupportTab(m_services.maker, m_services.logTail, m_panel);
    }
}

void SettingsDialog::selectTab(int tab)
{
    m_selected = std::clamp(tab, 0, int(getSupport));
    // Leaving a tab drops its screen state: each selection builds the tab afresh.
    delete m_tab;
    m_tab = createTab(m_selected);
    m_tab->setObjectName(QStringLiteral("settingsTab%1").arg(m_selected));
    m_contentLayout->addWidget(m_tab);
    m_tab->show();
    refreshRail();
}

QCoro::Task<> SettingsDialog::openHelpCenter()
{
    const auto tryOpen = [this](const QUrl &address) {
        return m_services.urlOpener && MakerService::isHelpAddress(address) &&
               m_services.urlOpener->open(address);
    };
    const QUrl first = m_helpAddress;
    if (tryOpen(first)) {
        co_return;
    }
    QPointer<SettingsDialog> self(this);
    if (m_services.maker) {
        co_await m_services.maker->fetchHelpUrl(
            true, MakerService::httpLocale(MakerService::systemLocaleName()));
        if (!self) {
            co_return;
        }
        const QUrl fetched = m_services.maker->helpAddress();
        if (fetched != first && tryOpen(fetched)) {
            co_return;
        }
    }
    m_helpFailure->adjustSize();
    m_helpFailure->move((m_panel->width() - m_helpFailure->width()) / 2,
                        m_panel->height() - m_helpFailure->height() - 20);
    m_helpFailure->show();
    m_helpFailure->raise();
    QTimer::singleShot(4000, m_helpFailure, &QWidget::hide);
}

void SettingsDialog::placePanel()
{
    QWidget *window = parentWidget();
    setGeometry(window->rect());
    const QSize size = panelSize(window->size());
    m_panel->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void SettingsDialog::scheduleRebuild()
{
    if (m_rebuildPending) {
        return;
    }
    m_rebuildPending = true;
    // After the control that changed the setting has finished its own handling.
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        const QString language = AppLocalizations::of(parentWidget()).localeName();
        if (language != m_builtLanguage || AppColors::isDark() != m_builtDark) {
            build();
        }
    });
}

bool SettingsDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        placePanel();
    }
    // Escape that reached the window from a control outside the dialog still closes it.
    if (watched == parentWidget() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, barrierAlpha));
}

void SettingsDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

SettingsDialog *showSettingsDialog(QWidget *context, AppState &appState, const Clock &clock,
                                   SettingsServices services)
{
    auto *dialog = new SettingsDialog(appState, clock, std::move(services), context->window());
    dialog->show();
    dialog->raise();
    dialog->setFocus();
    return dialog;
}
