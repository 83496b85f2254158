#include "ui/workflows/diagnostics_panel.h"

#include "l10n/app_localizations.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/barcode_glyph.h"
#include "ui/style/icons.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TraceEntryTile::TraceEntryTile(QWidget *parent)
    : QFrame(parent), m_glyph(new BarcodeGlyphWidget(AppColors::brand(), 18, this)),
      m_value(new QLabel(this)), m_age(new QLabel(this)), m_link(new QLabel(this))
{
    setObjectName(u"traceEntryTile"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(8);
    layout->addWidget(m_glyph);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = m_value->font();
    bold.setBold(true);
    m_value->setFont(bold);
    AppStyle::setRole(m_age, u"small"_s);
    texts->addWidget(m_value);
    texts->addWidget(m_age);
    layout->addLayout(texts, 1);
    m_link->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(m_link, u"smallLink"_s);
    m_link->installEventFilter(this);
    layout->addWidget(m_link);
}

void TraceEntryTile::setTrace(const TraceEntry &trace, const QString &age, bool selected,
                              const AppLocalizations &l10n)
{
    if (m_shown && m_trace.timestamp == trace.timestamp && m_trace.scanId == trace.scanId &&
        m_ageShown == age && m_selected == selected) {
        return;
    }
    m_shown = true;
    m_selected = selected;
    m_ageShown = age;
    m_trace = trace;
    const bool errors = trace.hasErrors();
    m_glyph->setColor(errors ? QColor(errorColor) : AppColors::brand());
    elideValue();
    m_value->setToolTip(trace.rawValue);
    m_age->setText(errors ? l10n.workflowsDiagnosticsAgeWithErrors(age) : age);
    m_link->setText(selected ? l10n.workflowTraceClose() : l10n.workflowTraceView());
}

void TraceEntryTile::elideValue()
{
    m_value->setText(
        m_value->fontMetrics().elidedText(m_trace.rawValue, Qt::ElideRight, m_value->width()));
}

void TraceEntryTile::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    elideValue();
}

bool TraceEntryTile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_link && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        emit linkClicked();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

DiagnosticsPanel::DiagnosticsPanel(QWidget *parent)
    : QFrame(parent), m_title(new QWidget(this)), m_badge(new QLabel(m_title)),
      m_close(new QToolButton(m_title)), m_empty(new QLabel(this)), m_list(new QWidget(this)),
      m_listLayout(new QVBoxLayout(m_list))
{
    const AppLocalizations &l10n = AppLocalizations::of(parent);
    setObjectName(u"diagnosticsPanel"_s);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 80));
    setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_title->setObjectName(u"diagnosticsTitle"_s);
    m_title->setAttribute(Qt::WA_StyledBackground);
    m_title->setFixedHeight(titleHeight);
    m_title->setCursor(Qt::SizeAllCursor);
    auto *titleLayout = new QHBoxLayout(m_title);
    titleLayout->setContentsMargins(8, 0, 4, 0);
    titleLayout->setSpacing(6);
    auto *grip = new QLabel(m_title);
    grip->setPixmap(Icons::pixmap(IconKind::dragHandle, Qt::white, 12));
    titleLayout->addWidget(grip);
    auto *title = new QLabel(l10n.workflowsDiagnosticsHeader(), m_title);
    QFont titleFont = title->font();
    titleFont.setPixelSize(11);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLayout->addWidget(title, 1);
    m_badge->setObjectName(u"diagnosticsCount"_s);
    titleLayout->addWidget(m_badge);
    m_close->setIcon(Icons::icon(IconKind::close, Qt::white, 14));
    m_close->setAutoRaise(true);
    titleLayout->addWidget(m_close);
    m_title->installEventFilter(this);
    layout->addWidget(m_title);

    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(12, 24, 12, 24);
    AppStyle::setRole(m_empty, u"muted"_s);
    layout->addWidget(m_empty);
    m_listLayout->setContentsMargins(8, 8, 8, 8);
    m_listLayout->setSpacing(tileGap);
    m_listLayout->addStretch();
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"diagnosticsList"_s);
    scroll->setWidget(m_list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppStyle::setRole(scroll, u"clear"_s);
    scroll->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    connect(m_close, &QToolButton::clicked, this, &DiagnosticsPanel::closeClicked);
}

void DiagnosticsPanel::refresh(const std::optional<QList<TraceEntry>> &traces,
                               const std::optional<TraceEntry> &selected,
                               const QList<QString> &ages)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const int count = traces ? static_cast<int>(traces->size()) : 0;
    m_badge->setVisible(count > 0);
    m_badge->setText(QString::number(count));
    m_empty->setVisible(count == 0);
    m_empty->setText(traces ? l10n.workflowsDiagnosticsEmptyNoRuns()
                            : l10n.workflowsDiagnosticsEmptySelect());
    m_list->parentWidget()->parentWidget()->setVisible(count > 0);
    while (m_tiles.size() < count) {
        auto *tile = new TraceEntryTile(m_list);
        m_listLayout->insertWidget(static_cast<int>(m_tiles.size()), tile);
        connect(tile, &TraceEntryTile::linkClicked, this,
                [this, tile] { emit traceClicked(tile->trace()); });
        m_tiles.append(tile);
    }
    m_shown = count;
    for (int i = 0; i < m_tiles.size(); ++i) {
        m_tiles[i]->setVisible(i < count);
        if (i < count) {
            const TraceEntry &trace = (*traces)[i];
            m_tiles[i]->setTrace(trace, ages.value(i),
                                 selected && selected->timestamp == trace.timestamp, l10n);
        }
    }
}

bool DiagnosticsPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_title) {
        return QFrame::eventFilter(watched, event);
    }
    // Only the mouse cases may treat the event as a mouse event.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (const auto *mouse = static_cast<QMouseEvent *>(event);
            mouse->button() == Qt::LeftButton) {
            m_dragFrom = mouse->globalPosition();
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (m_dragFrom) {
            const QPointF now = static_cast<QMouseEvent *>(event)->globalPosition();
            emit dragged(now - *m_dragFrom);
            m_dragFrom = now;
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        m_dragFrom.reset();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}
