/*
 * Derives the device list from the stored scans and decides what a workflow assignment stores. One
 * pass over all scans finds or creates an entry per key and updates its totals and time span;
 * metadata is then joined by device id, and a final sort puts the latest activity first. Nothing
 * is kept between calls.
 */
#include "ui/devices/device_list.h"

#include <QHash>
#include <QSet>

#include <algorithm>

QList<DeviceData> buildDeviceList(const QList<BatchData> &batches,
                                  const QMap<QString, DeviceMetadata> &metadata)
{
    QList<DeviceData> devices;
    QHash<QString, qsizetype> byKey;
    for (const BatchData &batch : batches) {
        // Scans of one device tend to come in runs; remember the last entry used.
        qsizetype last = -1;
        for (const ScanEntry &scan : batch.scans) {
            // Scans without an id are grouped by their name instead.
            const QString &key = scan.deviceId.isEmpty() ? scan.deviceName : scan.deviceId;
            if (last < 0 || devices[last].key != key) {
                const auto it = byKey.constFind(key);
                if (it == byKey.constEnd()) {
                    last = devices.size();
                    byKey.insert(key, last);
                    DeviceData created;
                    created.key = key;
                    created.deviceId = scan.deviceId;
                    created.deviceName = scan.deviceName;
                    devices.append(created);
                } else {
                    last = *it;
                }
            }
            DeviceData &device = devices[last];
            device.totalScans += scan.scanCount;
            // The cheap look at the last name spares a search of the whole list while scans of the
            // same batch follow each other.
            if (device.batches.isEmpty() || device.batches.constLast() != batch.name) {
                if (!device.batches.contains(batch.name)) {
                    device.batches.append(batch.name);
                }
            }
            if (!device.firstScan || scan.scannedAt < *device.firstScan) {
                device.firstScan = scan.scannedAt;
            }
            if (!device.lastScan || scan.scannedAt > *device.lastScan) {
                device.lastScan = scan.scannedAt;
            }
        }
    }
    for (DeviceData &device : devices) {
        if (device.deviceId.isEmpty()) {
            continue;
        }
        const auto it = metadata.constFind(device.deviceId);
        if (it != metadata.constEnd()) {
            device.os = it->os;
            device.ip = it->ip;
        }
    }
    const auto timeOf = [](const DeviceData &d) {
        return d.lastScan ? d.lastScan->microsecondsSinceEpoch() : qint64(0);
    };
    // Stable, so devices with equal last times keep the order in which they were first met.
    std::stable_sort(devices.begin(), devices.end(), [&](const DeviceData &a, const DeviceData &b) {
        return timeOf(a) > timeOf(b);
    });
    return devices;
}

std::optional<QStringList> assignmentToStore(const QStringList &ticked,
                                             const QStringList &workflowIds)
{
    const QSet<QString> tickedSet(ticked.begin(), ticked.end());
    // Comparing sizes as well as members rules out ticked ids that are not among the workflows:
    // with workflows a and b, ticking b and a stores none, while a, b and x is stored as it is.
    // With no workflows and nothing ticked the result is none too.
    const bool everyWorkflow =
        tickedSet.size() == workflowIds.size() &&
        std::all_of(workflowIds.begin(), workflowIds.end(),
                    [&](const QString &id) { return tickedSet.contains(id); });
    if (everyWorkflow) {
        return std::nullopt;
    }
    return ticked;
}
