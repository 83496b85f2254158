#include "ui/workflows/workflow_editor.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/field_style.h"
#include "ui/controls/labeled_field.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"
#include "ui/workflows/workflow_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

WorkflowEditor::WorkflowEditor(AppState &state, const Workflow &stored, QWidget *parent)
    : QWidget(parent), m_state(state), m_draft(stored.deepCopy()), m_banner(new QFrame(this)),
      m_bannerText(new QLabel(m_banner)), m_bannerClose(new QToolButton(m_banner)),
      m_scroll(new QScrollArea(this)), m_name(new QLineEdit), m_toggle(new QPushButton(this)),
      m_badge(new QLabel(this)), m_save(new QPushButton(this))
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    setObjectName(u"workflowEditor"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_banner->setObjectName(u"traceBanner"_s);
    AppStyle::setRole(m_banner, u"banner"_s);
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(16, 6, 10, 6);
    auto *bannerIcon = new QLabel(m_banner);
    bannerIcon->setPixmap(Icons::pixmap(IconKind::bug, AppColors::accentFg(), 14));
    bannerLayout->addWidget(bannerIcon);
    AppStyle::setRole(m_bannerText, u"link"_s);
    bannerLayout->addWidget(m_bannerText, 1);
    m_bannerClose->setIcon(Icons::icon(IconKind::close, AppColors::onSurfaceDim(), 14));
    m_bannerClose->setAutoRaise(true);
    m_bannerClose->setToolTip(l10n.workflowsDiagnosticsClearTooltip());
    bannerLayout->addWidget(m_bannerClose);
    layout->addWidget(m_banner);
    m_banner->hide();

    auto *content = new QWidget(this);
    content->setObjectName(u"workflowEditorContent"_s);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 20, 24, 24);
    contentLayout->setSpacing(0);
    auto *nameLabel = new QLabel(l10n.workflowsNameLabel(), content);
    AppStyle::setRole(nameLabel, u"fieldCaption"_s);
    contentLayout->addWidget(nameLabel);
    contentLayout->addSpacing(4);
    m_name->setObjectName(u"workflowName"_s);
    m_name->setText(m_draft.name);
    m_name->setParent(content);
    FieldStyle::apply(m_name, LabeledField::fieldHeight, false);
    contentLayout->addWidget(m_name);
    contentLayout->addSpacing(flowGap);
    m_flow = new WorkflowView({
                                  .insert =
                                      [this](int index, const RuleAction &action) {
                                          m_draft.actions.insert(index, action);
                                          refreshFlow();
                                      },
                                  .remove =
                                      [this](int index) {
                                          m_draft.actions.removeAt(index);
                                          refreshFlow();
                                      },
                                  .moveUp =
                                      [this](int index) {
                                          m_draft.actions.move(index, index - 1);
                                          refreshFlow();
                                      },
                                  .moveDown =
                                      [this](int index) {
                                          m_draft.actions.move(index, index + 1);
                                          refreshFlow();
                                      },
                                  .changed = [this] { refreshFlow(); },
                              },
                              content);
    contentLayout->addWidget(m_flow);
    contentLayout->addStretch();
    m_scroll->setWidget(content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll, 1);

    auto *footer = new QFrame(this);
    footer->setObjectName(u"workflowEditorFooter"_s);
    AppStyle::setRole(footer, u"footer"_s);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 10, 16, 10);
    footerLayout->setSpacing(6);
    m_toggle->setObjectName(u"diagnosticsToggle"_s);
    m_toggle->setIcon(Icons::icon(IconKind::bug, AppColors::accentFg(), 14));
    m_toggle->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(m_toggle, u"link"_s);
    footerLayout->addWidget(m_toggle);
    m_badge->setObjectName(u"diagnosticsBadge"_s);
    AppStyle::setRole(m_badge, u"badge"_s);
    footerLayout->addWidget(m_badge);
    footerLayout->addStretch();
    m_save->setObjectName(u"saveWorkflow"_s);
    m_save->setCursor(Qt::PointingHandCursor);
    footerLayout->addWidget(m_save);
    layout->addWidget(footer);
    styleSaveButton();

    m_savedTimer.setSingleShot(true);
    m_savedTimer.setInterval(savedLookMs);
    connect(&m_savedTimer, &QTimer::timeout, this, &WorkflowEditor::endSavedLook);
    connect(m_save, &QPushButton::clicked, this, &WorkflowEditor::save);
    connect(m_toggle, &QPushButton::clicked, this, &WorkflowEditor::diagnosticsToggled);
    connect(m_bannerClose, &QToolButton::clicked, this, &WorkflowEditor::traceCleared);
    // Editors are built as they come near the visible part of the flow.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &WorkflowEditor::scheduleEditorBuild);
    content->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    refreshFlow();
    setDiagnostics(0, false, std::nullopt, QString());
}

void WorkflowEditor::continueDraft(const Workflow &draft, const QString &typedName)
{
    m_draft = draft.deepCopy();
    m_name->setText(typedName);
    refreshFlow();
}

void WorkflowEditor::refreshFlow()
{
    m_flow->refresh(m_draft.actions, m_trace ? &m_trace->steps : nullptr);
    scheduleEditorBuild();
}

bool WorkflowEditor::eventFilter(QObject *watched, QEvent *event)
{
    // A node expanded or grown moves others without always resizing the content.
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::LayoutRequest) {
        scheduleEditorBuild();
    }
    return QWidget::eventFilter(watched, event);
}

void WorkflowEditor::scheduleEditorBuild()
{
    if (m_buildScheduled) {
        return;
    }
    m_buildScheduled = true;
    // Queued behind the layout requests already posted, so the nodes have their
    // places when the editors near the view are chosen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_buildScheduled = false;
            buildEditorsNearView();
        },
        Qt::QueuedConnection);
}

void WorkflowEditor::buildEditorsNearView()
{
    // A built editor is taller or shorter than the height it stood in at, which
    // moves the nodes after it: lay the flow out and look again, so the first
    // paint and the first keystroke find the work done.
    constexpr int maxPasses = 8;
    for (int pass = 0; pass < maxPasses && m_flow->isVisible(); ++pass) {
        const int viewHeight = m_scroll->viewport()->height();
        const int top = m_flow->mapTo(m_scroll->viewport(), QPoint(0, 0)).y();
        if (!m_flow->buildEditorsWithin(-viewHeight - top, 2 * viewHeight - top)) {
            return;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

void WorkflowEditor::setDiagnostics(int traceCount, bool panelVisible,
                                    const std::optional<TraceEntry> &trace, const QString &age)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    m_toggle->setText(panelVisible ? l10n.workflowsDiagnosticsToggleHide()
                                   : l10n.workflowsDiagnosticsToggleShow());
    m_badge->setVisible(traceCount > 0);
    m_badge->setText(QString::number(traceCount));
    const bool traceChanged =
        trace.has_value() != m_trace.has_value() ||
        (trace && (trace->timestamp != m_trace->timestamp || trace->scanId != m_trace->scanId));
    if (traceChanged) {
        m_trace = trace;
        refreshFlow();
    }
    m_banner->setVisible(m_trace.has_value());
    if (m_trace) {
        m_bannerText->setText(l10n.workflowsDiagnosticsBanner(m_trace->rawValue, age));
    }
}

void WorkflowEditor::save()
{
    if (m_savedLook) {
        return;
    }
    const QString name = m_name->text().trimmed();
    m_draft.name = name.isEmpty() ? AppLocalizations::of(this).workflowsNameUnnamed() : name;
    Workflow copy = m_draft.deepCopy();
    // The list's switch is the only control of the enabled flag: keep the stored one.
    for (const Workflow &stored : m_state.workflows()) {
        if (stored.id == copy.id) {
            copy.enabled = stored.enabled;
        }
    }
    m_savedLook = true;
    styleSaveButton();
    m_savedTimer.start();
    m_state.updateWorkflow(copy);
}

void WorkflowEditor::endSavedLook()
{
    m_savedTimer.stop();
    m_savedLook = false;
    styleSaveButton();
}

void WorkflowEditor::styleSaveButton()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    m_save->setText(m_savedLook ? l10n.workflowsSavedConfirmation() : l10n.workflowsSaveButton());
    m_save->setIcon(Icons::icon(m_savedLook ? IconKind::check : IconKind::download, Qt::white, 14));
    AppStyle::setRole(m_save, m_savedLook ? u"saved"_s : u"primary"_s);
}
