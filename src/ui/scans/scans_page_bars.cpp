/*
 * Provides the two bars that take turns above the scan list: batch tabs with the export and clear
 * buttons, and the bar of selection mode. Neither keeps batches or selections of its own: the
 * owner pushes names, texts and visibility in through setters, and clicks go out as signals. A
 * click therefore changes no data here; the owner reacts and sets the bar again.
 */
#include "ui/scans/scans_page_bars.h"

#include "ui/scans/export_button.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

namespace {

// Call it only from a paint event, as it opens a painter on the widget. The line lies on the last
// pixel row: in a bar 40 high that is y = 39, since y = 40 would fall outside.
void paintBottomBorder(QWidget *bar)
{
    QPainter painter(bar);
    painter.fillRect(bar->rect(), AppColors::surface());
    painter.setPen(AppColors::border());
    painter.drawLine(0, bar->height() - 1, bar->width(), bar->height() - 1);
}

} // namespace

BatchBar::BatchBar(QWidget *parent)
    : QWidget(parent), m_tabs(new QTabBar(this)), m_export(new ExportButton(this)),
      m_clear(new QToolButton(this))
{
    setObjectName(QStringLiteral("batchBar"));
    setFixedHeight(height);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(4);

    m_tabs->setObjectName(QStringLiteral("batchTabs"));
    m_tabs->setExpanding(false);
    // Together with the elide mode below, long names stay whole and the tabs scroll when they do
    // not fit.
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabs->setDrawBase(false);
    m_tabs->setDocumentMode(true);
    m_tabs->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_tabs, 1, Qt::AlignBottom);
    // Keeps the buttons at the right end while the tabs are hidden.
    layout->addStretch();

    layout->addWidget(m_export);
    m_clear->setObjectName(QStringLiteral("clearBatchButton"));
    m_clear->setAutoRaise(true);
    m_clear->setFixedSize(32, 32);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setIcon(Icons::icon(IconKind::clearAll, AppColors::onSurfaceDim(), 16));
    layout->addWidget(m_clear);

    // tabBarClicked reports just the user's clicks, not index changes made in code, so
    // setBatches() cannot trigger a selection. The index is -1 when the click misses the tabs.
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0) {
            emit batchSelected(index);
        }
    });
    connect(m_clear, &QToolButton::clicked, this, &BatchBar::clearRequested);
}

// Fits the existing tabs to `names` instead of rebuilding them: surplus tabs go from the end,
// missing ones are added, then the texts are corrected. Going from A, B, C to A, C removes the
// third tab and renames the second from B to C. A tab thus stands for a position, not for a
// certain batch.
void BatchBar::setBatches(const QStringList &names, int selected)
{
    // Keeps the tab bar's own signals, such as currentChanged, quiet while tabs are added, removed
    // and selected.
    const QSignalBlocker blocker(m_tabs);
    while (m_tabs->count() > names.size()) {
        m_tabs->removeTab(m_tabs->count() - 1);
    }
    while (m_tabs->count() < names.size()) {
        const int index = m_tabs->addTab(QString());
        auto *close = new QToolButton(m_tabs);
        close->setObjectName(QStringLiteral("closeBatchMark"));
        close->setAutoRaise(true);
        close->setFixedSize(18, 18);
        close->setIconSize(QSize(10, 10));
        close->setCursor(Qt::PointingHandCursor);
        close->setIcon(Icons::icon(IconKind::close, AppColors::onSurfaceMuted(), 10));
        connect(close, &QToolButton::clicked, this, [this, close] {
            // Looks up which tab holds this button at the moment of the click, so the reported
            // index is the current one and not the one from when the tab was made.
            for (int i = 0; i < m_tabs->count(); ++i) {
                if (m_tabs->tabButton(i, QTabBar::RightSide) == close) {
                    emit closeRequested(i);
                    return;
                }
            }
        });
        m_tabs->setTabButton(index, QTabBar::RightSide, close);
    }
    for (int i = 0; i < names.size(); ++i) {
        // Unchanged texts are skipped, which spares the tab bar a new layout on each refresh.
        if (m_tabs->tabText(i) != names[i]) {
            m_tabs->setTabText(i, names[i]);
        }
    }
    // With -1, meaning no batch, or an index past the end, the current tab is left as it is.
    if (selected >= 0 && selected < names.size()) {
        m_tabs->setCurrentIndex(selected);
    }
}

// Null when the index has no tab, so check the result before using it.
QToolButton *BatchBar::closeMark(int index) const
{
    return qobject_cast<QToolButton *>(m_tabs->tabButton(index, QTabBar::RightSide));
}

// The two buttons go together because both act on the scans of the batch shown.
void BatchBar::setBatchActionsVisible(bool visible)
{
    m_export->setVisible(visible);
    m_clear->setVisible(visible);
}

void BatchBar::setTabsVisible(bool visible)
{
    m_tabs->setVisible(visible);
}

void BatchBar::setTexts(const QString &clearTooltip)
{
    m_clear->setToolTip(clearTooltip);
}

void BatchBar::paintEvent(QPaintEvent *)
{
    paintBottomBorder(this);
}

SelectionBar::SelectionBar(QWidget *parent)
    : QWidget(parent), m_cancel(new QPushButton(this)), m_count(new QLabel(this)),
      m_delete(new QPushButton(this))
{
    setObjectName(QStringLiteral("selectionBar"));
    // Same height as BatchBar, so the two can replace each other without moving the content below.
    setFixedHeight(BatchBar::height);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 12, 0);
    layout->setSpacing(8);
    m_cancel->setObjectName(QStringLiteral("cancelSelection"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(m_cancel, QStringLiteral("link"));
    layout->addWidget(m_cancel);
    m_count->setObjectName(QStringLiteral("selectedCount"));
    AppStyle::setRole(m_count, QStringLiteral("title"));
    layout->addWidget(m_count);
    layout->addStretch();
    m_delete->setObjectName(QStringLiteral("deleteSelection"));
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setIcon(Icons::icon(IconKind::trash, Qt::white, 14));
    AppStyle::setRole(m_delete, QStringLiteral("danger"));
    layout->addWidget(m_delete);
    connect(m_cancel, &QPushButton::clicked, this, &SelectionBar::cancelled);
    connect(m_delete, &QPushButton::clicked, this, &SelectionBar::deleteRequested);
}

// The texts arrive translated and with the number filled in; the bar does no counting itself.
void SelectionBar::setTexts(const QString &cancel, const QString &count, const QString &remove,
                            bool removeEnabled)
{
    m_cancel->setText(cancel);
    m_count->setText(count);
    m_delete->setText(remove);
    m_delete->setEnabled(removeEnabled);
    // The icon is drawn in a fixed colour and does not follow the button's text colour, so it is
    // made again for each state: white when enabled, muted when disabled.
    m_delete->setIcon(Icons::icon(
        IconKind::trash, removeEnabled ? QColor(Qt::white) : AppColors::onSurfaceMuted(), 14));
}

void SelectionBar::paintEvent(QPaintEvent *)
{
    paintBottomBorder(this);
}
