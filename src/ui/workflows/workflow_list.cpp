#include "ui/workflows/workflow_list.h"

#include "l10n/app_localizations.h"
#include "ui/controls/toggle_switch.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

WorkflowListItem::WorkflowListItem(QWidget *parent)
    : QFrame(parent), m_handle(new QLabel(this)), m_check(new QCheckBox(this)),
      m_name(new QLabel(this)), m_switch(new ToggleSwitch(this)), m_delete(new QToolButton(this))
{
    setObjectName(u"workflowListItem"_s);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 4, 6);
    layout->setSpacing(6);
    m_handle->setObjectName(u"dragHandle"_s);
    m_handle->setPixmap(Icons::pixmap(IconKind::dragHandle, AppColors::onSurfaceFaint(), 12));
    m_handle->setCursor(Qt::SizeVerCursor);
    layout->addWidget(m_handle);
    layout->addWidget(m_check);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->installEventFilter(this);
    layout->addWidget(m_name, 1);
    layout->addWidget(m_switch);
    m_delete->setIcon(Icons::icon(IconKind::trash, AppColors::onSurfaceMuted(), 13));
    m_delete->setAutoRaise(true);
    m_delete->setToolTip(AppLocalizations::of(parent).workflowsDeleteTooltip());
    layout->addWidget(m_delete);
    connect(m_check, &QCheckBox::clicked, this, &WorkflowListItem::checkToggled);
    // The list's rows are narrow: a smaller switch than in the editors.
    m_switch->setFixedSize(34, 18);
    connect(m_switch, &ToggleSwitch::clicked, this, &WorkflowListItem::enableToggled);
    connect(m_delete, &QToolButton::clicked, this, &WorkflowListItem::deleteClicked);
}

void WorkflowListItem::setWorkflow(const Workflow &workflow, bool exportMode, bool highlighted,
                                   bool ticked)
{
    m_id = workflow.id;
    m_highlighted = highlighted;
    m_handle->setVisible(!exportMode);
    m_check->setVisible(exportMode);
    m_check->setChecked(ticked);
    m_switch->setVisible(!exportMode && !workflow.actions.isEmpty());
    m_switch->setChecked(workflow.enabled);
    m_delete->setVisible(!exportMode);
    m_fullName = workflow.name;
    // Rows are refreshed on every change of the station; a role only restyles
    // when it changes.
    AppStyle::setRole(m_name, workflow.enabled ? QString() : u"faint"_s);
    AppStyle::setRole(this, highlighted ? u"rowOn"_s : u"row"_s);
    elideName();
}

void WorkflowListItem::elideName()
{
    m_name->setText(
        m_name->fontMetrics().elidedText(m_fullName, Qt::ElideRight, std::max(0, m_name->width())));
    m_name->setToolTip(m_fullName);
}

bool WorkflowListItem::eventFilter(QObject *watched, QEvent *event)
{
    // The name gets its width from the row's layout, which changes when the
    // switch or the delete button comes or goes, not only when the row resizes.
    if (watched == m_name && event->type() == QEvent::Resize) {
        elideName();
    }
    return QFrame::eventFilter(watched, event);
}

void WorkflowListItem::mousePressEvent(QMouseEvent *event)
{
    // Taken, so that the release comes back to the row.
    event->accept();
}

void WorkflowListItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

WorkflowList::WorkflowList(QWidget *parent)
    : QWidget(parent), m_actions(new QToolButton(this)), m_rowsBox(new QWidget(this)),
      m_rowsLayout(new QVBoxLayout(m_rowsBox)), m_empty(new QLabel(m_rowsBox)),
      m_new(new QPushButton(this)), m_export(new QPushButton(this)),
      m_cancel(new QPushButton(this)), m_dropLine(new QWidget(m_rowsBox))
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    setObjectName(u"workflowList"_s);
    setFixedWidth(listWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 12, 10, 12);
    layout->setSpacing(8);

    m_actions->setObjectName(u"workflowActionsMenu"_s);
    m_actions->setText(l10n.workflowsActionsMenu());
    m_actions->setIcon(Icons::icon(IconKind::importExport, AppColors::accentFg(), 14));
    m_actions->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    AppStyle::setRole(m_actions, u"menuButton"_s);
    auto *menu = new QMenu(m_actions);
    m_exportEntry = menu->addAction(Icons::icon(IconKind::download, AppColors::onSurfaceDim(), 14),
                                    l10n.workflowsExportMenuItem());
    m_importEntry = menu->addAction(Icons::icon(IconKind::upload, AppColors::onSurfaceDim(), 14),
                                    l10n.workflowsImportMenuItem());
    m_actions->setMenu(menu);

    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setText(l10n.workflowsListEmpty());
    m_empty->setContentsMargins(4, 20, 4, 20);
    AppStyle::setRole(m_empty, u"muted"_s);
    m_rowsLayout->addWidget(m_empty);
    m_rowsLayout->addStretch();
    m_dropLine->setFixedHeight(2);
    m_dropLine->setAttribute(Qt::WA_StyledBackground);
    AppStyle::setRole(m_dropLine, u"dropLine"_s);
    m_dropLine->hide();
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(m_rowsBox);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll, 1);

    m_new->setObjectName(u"newWorkflow"_s);
    m_new->setText(l10n.workflowsNewButton());
    m_new->setIcon(Icons::icon(IconKind::plus, Qt::white, 12));
    AppStyle::setRole(m_new, u"primary"_s);
    m_export->setObjectName(u"exportWorkflows"_s);
    AppStyle::setRole(m_export, u"primary"_s);
    m_cancel->setObjectName(u"cancelExport"_s);
    m_cancel->setText(l10n.cancel());
    layout->addWidget(m_new);
    layout->addWidget(m_export);
    layout->addWidget(m_cancel);

    connect(m_exportEntry, &QAction::triggered, this, &WorkflowList::exportModeRequested);
    connect(m_importEntry, &QAction::triggered, this, &WorkflowList::importRequested);
    connect(m_new, &QPushButton::clicked, this, &WorkflowList::newClicked);
    connect(m_export, &QPushButton::clicked, this, &WorkflowList::exportClicked);
    connect(m_cancel, &QPushButton::clicked, this, &WorkflowList::cancelClicked);
}

void WorkflowList::refresh(const QList<Workflow> &workflows,
                           const std::optional<QString> &selectedId, bool exportMode,
                           const QSet<QString> &exportSelection)
{
    const int count = static_cast<int>(workflows.size());
    while (m_rows.size() < count) {
        auto *row = new WorkflowListItem(m_rowsBox);
        m_rowsLayout->insertWidget(static_cast<int>(m_rows.size()) + 1, row);
        row->dragHandle()->installEventFilter(this);
        connect(row, &WorkflowListItem::clicked, this, [this, row] {
            if (m_export->isVisible()) {
                emit exportToggled(row->workflowId());
            } else {
                emit rowClicked(row->workflowId());
            }
        });
        connect(row, &WorkflowListItem::checkToggled, this,
                [this, row] { emit exportToggled(row->workflowId()); });
        connect(row, &WorkflowListItem::enableToggled, this,
                [this, row](bool enabled) { emit enableToggled(row->workflowId(), enabled); });
        connect(row, &WorkflowListItem::deleteClicked, this,
                [this, row] { emit deleteClicked(row->workflowId()); });
        m_rows.append(row);
    }
    m_shown = count;
    for (int i = 0; i < m_rows.size(); ++i) {
        WorkflowListItem *row = m_rows[i];
        row->setVisible(i < count);
        if (i < count) {
            const Workflow &w = workflows[i];
            const bool ticked = exportSelection.contains(w.id);
            row->setWorkflow(w, exportMode, exportMode ? ticked : selectedId == w.id, ticked);
        }
    }
    m_empty->setVisible(count == 0);
    m_new->setVisible(!exportMode);
    m_export->setVisible(exportMode);
    m_cancel->setVisible(exportMode);
    const AppLocalizations &l10n = AppLocalizations::of(this);
    qsizetype ticked = 0;
    for (const Workflow &w : workflows) {
        ticked += exportSelection.contains(w.id) ? 1 : 0;
    }
    m_export->setText(ticked > 0 ? l10n.workflowsExportButtonWithCount(ticked)
                                 : l10n.workflowsExportButton());
    m_export->setEnabled(ticked > 0);
}

int WorkflowList::gapAt(int y) const
{
    for (int i = 0; i < m_shown; ++i) {
        if (y < m_rows[i]->geometry().center().y()) {
            return i;
        }
    }
    return m_shown;
}

void WorkflowList::showDropLine(int gap)
{
    const int y = gap < m_shown ? m_rows[gap]->geometry().top() - 1
                                : m_rows[m_shown - 1]->geometry().bottom() + 1;
    m_dropLine->setGeometry(0, y, m_rowsBox->width(), 2);
    m_dropLine->raise();
    m_dropLine->show();
}

bool WorkflowList::eventFilter(QObject *watched, QEvent *event)
{
    auto *handle = qobject_cast<QWidget *>(watched);
    const auto type = event->type();
    if (!handle || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
                    type != QEvent::MouseButtonRelease)) {
        return QWidget::eventFilter(watched, event);
    }
    auto *mouse = static_cast<QMouseEvent *>(event);
    const int y = handle->mapTo(m_rowsBox, mouse->position().toPoint()).y();
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        for (int i = 0; i < m_shown; ++i) {
            if (m_rows[i]->dragHandle() == handle) {
                m_dragRow = i;
            }
        }
        return true;
    }
    if (m_dragRow < 0) {
        return QWidget::eventFilter(watched, event);
    }
    if (type == QEvent::MouseMove) {
        showDropLine(gapAt(y));
        return true;
    }
    if (type == QEvent::MouseButtonRelease) {
        const int from = m_dragRow;
        const int gap = gapAt(y);
        m_dragRow = -1;
        m_dropLine->hide();
        if (gap != from && gap != from + 1) {
            emit reorderRequested(from, gap);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
