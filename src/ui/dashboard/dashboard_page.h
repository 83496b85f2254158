#pragma once

#include "ui/dashboard/dashboard_stats.h"

#include <QWidget>

#include <array>

class AppState;
class Clock;
class PageHeader;
class QLabel;
class QListView;
class RecentScansModel;
class RefreshCoalescer;
class StatCard;

// Five figures over every stored scan and the most recent scans of all batches,
// recomputed from AppState after each announced change.
class DashboardPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int recentLimit = 100;

    DashboardPage(AppState &state, const Clock &clock, QWidget *parent = nullptr);

    // Recomputes and shows everything now; announcements call it through the coalescer.
    void refresh();

    const DashboardSnapshot &snapshot() const { return m_snapshot; }
    // The card texts in order: title, then label.
    QStringList cardTexts() const;
    QString recentHeaderText() const;
    const RecentScansModel &recentModel() const { return *m_model; }
    QLabel *emptyLabel() const { return m_empty; }
    QListView *recentView() const { return m_list; }

private:
    // Sizes the cards alike, wide and tall enough for every title and figure.
    void fitCards();

    AppState &m_state;
    const Clock &m_clock;
    PageHeader *m_header;
    std::array<StatCard *, 5> m_cards{};
    QLabel *m_sectionTitle;
    QLabel *m_sectionCount;
    QLabel *m_empty;
    QListView *m_list;
    RecentScansModel *m_model;
    RefreshCoalescer *m_coalescer;
    DashboardSnapshot m_snapshot;
};
