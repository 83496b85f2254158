#pragma once

#include "ui/devices/device_list.h"

#include <QFrame>
#include <QList>
#include <QWidget>

class AppState;
class QDialog;
class DeviceCard;
class PageHeader;
class QLabel;
class QVBoxLayout;
class RefreshCoalescer;

// Every phone with stored scans, with its totals and what the station knows of it;
// each card's "Settings" link opens the workflow assignment of that device.
class DevicesPage : public QWidget {
    Q_OBJECT

public:
    explicit DevicesPage(AppState &state, QWidget *parent = nullptr);

    void refresh();

    const QList<DeviceData> &devices() const { return m_devices; }
    QLabel *emptyLabel() const { return m_empty; }
    PageHeader *header() const { return m_header; }
    // The shown cards, in the order of devices().
    QList<DeviceCard *> cards() const;

signals:
    // The assignment dialog of a device was opened; it is modal.
    void assignmentDialogOpened(QDialog *dialog);

private:
    void openAssignment(const DeviceData &device);

    AppState &m_state;
    PageHeader *m_header;
    QLabel *m_empty;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<DeviceData> m_devices;
    RefreshCoalescer *m_coalescer;
};

// One device card; updated in place when its device changes.
class DeviceCard : public QFrame {
    Q_OBJECT

public:
    explicit DeviceCard(QWidget *parent = nullptr);

    void setDevice(const DeviceData &device, const QString &name, const QString &batchLine,
                   const QString &total, const QString &lastScan, const QString &settingsText);

    // The texts shown, top to bottom then right: name, batch line, os, ip, id, total, time.
    QStringList texts() const;
    QLabel *settingsLink() const { return m_settings; }

signals:
    void settingsClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_name;
    QLabel *m_batches;
    QLabel *m_os;
    QLabel *m_ip;
    QLabel *m_id;
    QLabel *m_settings;
    QLabel *m_total;
    QLabel *m_time;
};
