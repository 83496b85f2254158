#pragma once

#include "core/base/scan_time.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

enum class TraceStepStatus { ran, error };

// One executed action of a workflow run.
struct TraceStep {
    QString inputValue;
    QString outputValue;
    TraceStepStatus status = TraceStepStatus::ran;
    QString actionId;
    std::optional<QString> detail;
    // Display properties in the order they were set.
    std::optional<QList<QPair<QString, QString>>> props;
    QList<TraceStep> children;

    bool hasErrors() const;
};

// One workflow run over one scan.
struct TraceEntry {
    QString scanId;
    QString workflowId;
    QString rawValue;
    ScanTime timestamp;
    QList<TraceStep> steps;

    bool hasErrors() const;
};
