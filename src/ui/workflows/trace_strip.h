#pragma once

#include "records/trace.h"

#include <QFrame>

#include <optional>

class QLabel;
class QVBoxLayout;

// The box under an action card while a trace is selected: what the run did with
// this action, or "Not executed".
class ActionTraceStrip : public QFrame {
    Q_OBJECT

public:
    static constexpr QRgb ranColor = 0x2A9D8F;
    static constexpr QRgb errorColor = 0xE76F51;
    static constexpr QRgb ranDetailColor = 0x5577AA;

    explicit ActionTraceStrip(QWidget *parent = nullptr);

    // `step` none: the action did not run.
    void setStep(const TraceStep *step);

    // The texts shown under the header, top to bottom.
    QStringList lines() const;
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *detailLabel() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_icon;
    QLabel *m_summary;
    QVBoxLayout *m_props;
    QLabel *m_detail;
    // What the strip shows, so a refresh that changes nothing costs nothing.
    std::optional<std::optional<TraceStep>> m_shown;
};

// The box under an If node's header while a trace is selected: which branch ran.
class IfTraceStrip : public QFrame {
    Q_OBJECT

public:
    explicit IfTraceStrip(QWidget *parent = nullptr);

    void setStep(const TraceStep *step);

    QStringList lines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_notExecuted;
    QWidget *m_branches;
    QLabel *m_ranIcon;
    QLabel *m_ranWord;
    QLabel *m_otherIcon;
    QLabel *m_otherWord;
};

// The "ACTION DIAGNOSTICS" box both strips are drawn in.
void styleTraceStrip(QFrame *strip);
void paintTraceStrip(QWidget *strip);
