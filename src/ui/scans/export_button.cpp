/*
 * Turns a press into a request to export with one chosen configuration; the export itself is left
 * to whoever receives the signal. setConfigs() stores the choices and adjusts the look, and
 * pressed() decides by their number between nothing, an immediate request and a menu. Call
 * setConfigs() again whenever the configurations change, since the button keeps its own copy.
 */
#include "ui/scans/export_button.h"

#include "l10n/app_localizations.h"
#include "ui/style/app_colors.h"

#include <QMenu>

ExportButton::ExportButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("exportButton"));
    setAutoRaise(true);
    setFixedSize(32, 32);
    setIconSize(QSize(16, 16));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &ExportButton::pressed);
}

void ExportButton::setConfigs(const QList<ExportConfig> &configs, const AppLocalizations &l10n)
{
    m_configs = configs;
    const bool none = configs.isEmpty();
    setIcon(Icons::icon(IconKind::download,
                        none ? AppColors::onSurfaceFaint() : AppColors::accentFg(), 16));
    setToolTip(none ? l10n.videzerScansPageNoExportConfigs()
                    : l10n.videzerScansPageExportTooltip());
    setCursor(none ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void ExportButton::pressed()
{
    if (m_configs.isEmpty()) {
        return;
    }
    if (m_configs.size() == 1) {
        emit exportRequested(m_configs.first());
        return;
    }
    // popup() returns at once, so the menu must live on the heap; it deletes itself when closed.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("exportMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ExportConfig &config : std::as_const(m_configs)) {
        QAction *action = menu->addAction(
            Icons::icon(exportFormatIcon(config.format), AppColors::accentFg(), 16),
            config.name + QStringLiteral("  \u00B7  ") + formatCaption(config.format));
        // Captures the configuration by value, because setConfigs() may replace the list while the
        // menu is open.
        connect(action, &QAction::triggered, this,
                [this, config] { emit exportRequested(config); });
    }
    // Lines up the right edges of menu and button, just below it: a menu 200 wide under the 32
    // wide button starts at x = -168.
    menu->popup(mapToGlobal(QPoint(width() - menu->sizeHint().width(), height())));
}

IconKind exportFormatIcon(ExportFormat format)
{
    switch (format) {
    case ExportFormat::csv:
        return IconKind::document;
    case ExportFormat::excel:
        return IconKind::table;
    case ExportFormat::googleSheets:
        return IconKind::sheet;
    }
    // Reached only by a value outside the cases above.
    return IconKind::document;
}
