/*
 * Shows the figures and the latest scans of all batches in one scrolling page. The constructor
 * builds the widgets once and ends with a first refresh; later changes of the app state go through
 * the coalescer to the same refresh. That method computes one snapshot, keeps it for the
 * accessors, and fills the cards, the section header and the row model from it, so they agree with
 * each other. Cards are measured only after their texts are set, since they share one size. The
 * list has a fixed height and leaves the scrolling to the page.
 */
#include "ui/dashboard/dashboard_page.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/flow_layout.h"
#include "ui/controls/page_header.h"
#include "ui/controls/refresh_coalescer.h"
#include "ui/dashboard/dashboard_labels.h"
#include "ui/dashboard/recent_scans_model.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QVBoxLayout>

// One figure: icon and title on the first line, the label below. The label's part
// before its first space is large and bold, the rest small and muted. The page gives
// every card the same size, at least the design size and enough for the longest text.
class StatCard : public QFrame {
public:
    StatCard(IconKind icon, QWidget *parent)
        : QFrame(parent), m_title(new QLabel(this)), m_value(new QLabel(this))
    {
        setObjectName(QStringLiteral("statCard"));
        AppStyle::setRole(this, QStringLiteral("card"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 12, 14, 12);
        auto *top = m_top = new QHBoxLayout;
        top->setSpacing(6);
        auto *iconLabel = new QLabel(this);
        iconLabel->setPixmap(Icons::pixmap(icon, AppColors::accentFg(), 16));
        AppStyle::setRole(m_title, QStringLiteral("label"));
        top->addWidget(iconLabel);
        top->addWidget(m_title, 1);
        layout->addLayout(top);
        layout->addStretch();
        m_value->setTextFormat(Qt::RichText);
        layout->addWidget(m_value);
    }

    void set(const QString &title, const QString &label)
    {
        m_title->setText(title);
        m_label = label;
        // Only a plain space splits the text, and it stays with the small part: "1,234 barcodes"
        // gives "1,234" and " barcodes". A non-breaking space used as a group separator does not
        // match, so it stays inside the figure. A text without a space, such as "--", is large as
        // a whole.
        const qsizetype space = label.indexOf(u' ');
        const QString big = space < 0 ? label : label.left(space);
        const QString rest = space < 0 ? QString() : label.mid(space);
        // Both parts are escaped because the label reads rich text, and the four arguments go in
        // at once, so a percent sign in a text is not taken for a place marker. The colours are
        // fixed into the markup until the next call.
        m_value->setText(QStringLiteral("<span style=\"font-size:20pt; font-weight:700; "
                                        "color:%1\">%2</span><span style=\"color:%3\">%4</span>")
                             .arg(AppColors::onSurface().name(), big.toHtmlEscaped(),
                                  AppColors::onSurfaceMuted().name(), rest.toHtmlEscaped()));
    }

    // The size the texts need now. The layouts' cached hints are dropped first: a
    // label whose text changes while the page is hidden does not drop them itself.
    QSize neededSize() const
    {
        // The title row is a nested layout with a cache of its own, which clearing the outer one
        // does not reach.
        m_top->invalidate();
        layout()->invalidate();
        return layout()->totalSizeHint();
    }

    QString title() const { return m_title->text(); }
    QString label() const { return m_label; }

private:
    QHBoxLayout *m_top;
    QLabel *m_title;
    QLabel *m_value;
    QString m_label;
};

DashboardPage::DashboardPage(AppState &state, const Clock &clock, QWidget *parent)
    : QWidget(parent), m_state(state), m_clock(clock), m_header(new PageHeader(this)),
      m_sectionTitle(new QLabel), m_sectionCount(new QLabel), m_empty(new QLabel),
      m_list(new QListView), m_model(new RecentScansModel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    AppStyle::setRole(content, QStringLiteral("surface"));
    AppStyle::setRole(scroll, QStringLiteral("surface"));
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(12);

    auto *cards = new QWidget(content);
    auto *flow = new FlowLayout(cards, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    const std::array<IconKind, 5> icons{IconKind::calendar, IconKind::infinity, IconKind::flame,
                                        IconKind::timer, IconKind::trend};
    // The icon order must match the order in which refresh() fills the cards, for only the index
    // ties an icon to its figure.
    for (size_t i = 0; i < icons.size(); ++i) {
        m_cards[i] = new StatCard(icons[i], cards);
        flow->addWidget(m_cards[i]);
    }
    body->addWidget(cards);
    body->addSpacing(12);

    auto *section = new QHBoxLayout;
    section->setSpacing(6);
    QFont sectionFont = m_sectionTitle->font();
    sectionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    m_sectionTitle->setFont(sectionFont);
    AppStyle::setRole(m_sectionTitle, QStringLiteral("section"));
    AppStyle::setRole(m_sectionCount, QStringLiteral("muted"));
    section->addWidget(m_sectionTitle);
    section->addWidget(m_sectionCount);
    section->addStretch();
    body->addLayout(section);

    AppStyle::setRole(m_empty, QStringLiteral("muted"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(80);
    body->addWidget(m_empty);

    m_list->setModel(m_model);
    // The view does not take ownership of a delegate, so the list is made its parent and deletes
    // it.
    m_list->setItemDelegate(new RecentScanDelegate(m_list));
    // Holds because the delegate's size hint returns the same height for every row.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppStyle::setRole(m_list, QStringLiteral("clear"));
    body->addWidget(m_list);
    body->addStretch();

    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    m_coalescer = new RefreshCoalescer(this, [this] { refresh(); });
    connect(&m_state, &AppState::changed, m_coalescer, &RefreshCoalescer::announce);
    // Comes last because refresh() writes to the cards, labels and model built above.
    m_coalescer->refreshNow();
}

void DashboardPage::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QLocale locale(l10n.localeName());
    m_snapshot = computeDashboard(m_state.batches(), m_clock, recentLimit);

    m_header->setTitle(l10n.videzerDashboardTitle());
    const DashboardLabels labels = dashboardLabels(m_snapshot.stats, l10n, locale);
    m_cards[0]->set(l10n.videzerDashboardStatThisMonth(), labels.thisMonth);
    m_cards[1]->set(l10n.videzerDashboardStatAllTime(), labels.allTime);
    m_cards[2]->set(l10n.videzerDashboardStatDayStreak(), labels.dayStreak);
    m_cards[3]->set(l10n.videzerDashboardStatAvgInterval(), labels.averageGap);
    m_cards[4]->set(l10n.videzerDashboardStatAvgPerDay(), labels.averagePerDay);
    fitCards();

    const qsizetype count = m_snapshot.recent.size();
    m_sectionTitle->setText(l10n.videzerDashboardRecentActivity());
    m_sectionCount->setText(l10n.videzerDashboardRecentCount(count));
    m_empty->setText(l10n.videzerDashboardNoScans());
    m_empty->setVisible(count == 0);

    QList<RecentScanRow> rows;
    rows.reserve(count);
    // Each row gets its texts here, so the model compares what is shown: a changed device label
    // alters the row even if the scan stayed the same.
    for (const RecentScan &recent : std::as_const(m_snapshot.recent)) {
        const ScanEntry &scan = recent.scan;
        // Separators show as the Scans page shows them.
        rows.append({m_state.settings().applySeparatorDisplay(scan.rawValue), scan.symbology,
                     scan.scanCount, recent.batchName,
                     m_state.deviceDisplayLabel(scan.deviceId, scan.deviceName),
                     shortScanTime(scan.scannedAt, l10n.localeName())});
    }
    m_model->setRows(rows);
    m_list->setVisible(count > 0);
    // The list's own scroll bars are off, so it must be tall enough for every row: 3 rows take 3 *
    // 56 + 2 = 170 pixels.
    m_list->setFixedHeight(static_cast<int>(count) * RecentScanDelegate::rowHeight + 2);
}

void DashboardPage::fitCards()
{
    // The search starts at the design size on each call, so cards can shrink again when texts get
    // shorter. Width and height grow separately: a card that needs 210 by 80 makes all of them 210
    // by 92.
    QSize size(180, 92);
    for (StatCard *card : m_cards) {
        // Polishing lets the style apply its fonts, which must happen before the texts are
        // measured.
        card->ensurePolished();
        size = size.expandedTo(card->neededSize());
    }
    for (StatCard *card : m_cards) {
        card->setFixedSize(size);
    }
}

QStringList DashboardPage::cardTexts() const
{
    QStringList texts;
    for (const StatCard *card : m_cards) {
        texts << card->title() << card->label();
    }
    return texts;
}

QString DashboardPage::recentHeaderText() const
{
    return m_sectionTitle->text() + u' ' + m_sectionCount->text();
}
