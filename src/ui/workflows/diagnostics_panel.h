#pragma once

#include "records/trace.h"

#include <QFrame>
#include <QList>

#include <optional>

class AppLocalizations;
class BarcodeGlyphWidget;
class QLabel;
class QToolButton;
class QVBoxLayout;

// One recorded run in the diagnostics panel: glyph, scanned value, age, and the
// link that lays the run over the cards or takes it off again.
class TraceEntryTile : public QFrame {
    Q_OBJECT

public:
    static constexpr QRgb errorColor = 0xE76F51;

    explicit TraceEntryTile(QWidget *parent);

    void setTrace(const TraceEntry &trace, const QString &age, bool selected,
                  const AppLocalizations &l10n);
    const TraceEntry &trace() const { return m_trace; }

    BarcodeGlyphWidget *glyph() const { return m_glyph; }
    QLabel *valueLabel() const { return m_value; }
    QLabel *ageLabel() const { return m_age; }
    QLabel *link() const { return m_link; }

signals:
    void linkClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elideValue();

    TraceEntry m_trace;
    bool m_shown = false;
    bool m_selected = false;
    QString m_ageShown;
    BarcodeGlyphWidget *m_glyph;
    QLabel *m_value;
    QLabel *m_age;
    QLabel *m_link;
};

// The floating panel listing the selected workflow's runs, newest first. Its blue
// title bar drags it around; the owner keeps it inside the window.
class DiagnosticsPanel : public QFrame {
    Q_OBJECT

public:
    static constexpr int titleHeight = 36;
    static constexpr int tileGap = 4;

    explicit DiagnosticsPanel(QWidget *parent);

    // `traces` none: no workflow is selected.
    void refresh(const std::optional<QList<TraceEntry>> &traces,
                 const std::optional<TraceEntry> &selected, const QList<QString> &ages);

    QWidget *titleBar() const { return m_title; }
    QLabel *badge() const { return m_badge; }
    QToolButton *closeButton() const { return m_close; }
    QLabel *emptyLabel() const { return m_empty; }
    QList<TraceEntryTile *> tiles() const { return m_tiles.mid(0, m_shown); }

signals:
    void closeClicked();
    void traceClicked(const TraceEntry &trace);
    // The title bar was dragged by `delta` since the last report.
    void dragged(QPointF delta);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_title;
    QLabel *m_badge;
    QToolButton *m_close;
    QLabel *m_empty;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<TraceEntryTile *> m_tiles;
    int m_shown = 0;
    std::optional<QPointF> m_dragFrom;
};
