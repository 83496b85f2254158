#pragma once

#include "core/app_state.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// One phone as the Devices page shows it, keyed like the workflow assignments.
struct DeviceData {
    QString key;
    QString deviceId;
    QString deviceName; // empty when the first scan met had no name
    qint64 totalScans = 0;
    QStringList batches; // in the order first met
    std::optional<ScanTime> firstScan;
    std::optional<ScanTime> lastScan;
    QString os;
    QString ip;
};

// The devices of every stored scan, latest activity first.
QList<DeviceData> buildDeviceList(const QList<BatchData> &batches,
                                  const QMap<QString, DeviceMetadata> &metadata);

// The ids stored by the assignment dialog's Save: none (run every workflow, also
// those added later) when the ticked set is exactly the current workflows.
std::optional<QStringList> assignmentToStore(const QStringList &ticked,
                                             const QStringList &workflowIds);
