#include "core/videzer_database.h"

#include <SQLiteCpp/Database.h>

VidezerDatabase::VidezerDatabase(QString filePath) : m_filePath(std::move(filePath)) {}
VidezerDatabase::~VidezerDatabase() = default;

void VidezerDatabase::open()
{
    throw DatabaseError("not yet available");
}

QMap<QString, QString> VidezerDatabase::loadSettings()
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::setSetting(const QString &key, const QString &value)
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::deleteSetting(const QString &key)
{
    throw DatabaseError("not yet available");
}

QStringList VidezerDatabase::loadBatchNames()
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::upsertBatch(const QString &name, int sortOrder)
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::deleteBatch(const QString &name)
{
    throw DatabaseError("not yet available");
}

QList<ScanEntry> VidezerDatabase::loadScans(const QString &batchName)
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::upsertScan(const QString &batchName, const ScanEntry &entry)
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::deleteScanById(const QString &id)
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::deleteScansById(const QStringList &ids)
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::clearBatchScans(const QString &name)
{
    throw DatabaseError("not yet available");
}

QList<Workflow> VidezerDatabase::loadWorkflows()
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::upsertWorkflow(const Workflow &workflow, int sortOrder)
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::deleteWorkflow(const QString &id)
{
    throw DatabaseError("not yet available");
}

QList<ExportConfig> VidezerDatabase::loadExportConfigs()
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::upsertExportConfig(const ExportConfig &config, int sortOrder)
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::deleteExportConfig(const QString &id)
{
    throw DatabaseError("not yet available");
}

QMap<QString, DeviceMetadata> VidezerDatabase::loadDeviceMetadata()
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::upsertDeviceMetadata(const QString &deviceId, const QString &name,
                                           const QString &os, const QString &ip)
{
    throw DatabaseError("not yet available");
}

QMap<QString, QStringList> VidezerDatabase::loadDeviceWorkflows()
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::upsertDeviceWorkflows(const QString &deviceKey, const QStringList &ids)
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::deleteDeviceWorkflows(const QString &deviceKey)
{
    throw DatabaseError("not yet available");
}

void VidezerDatabase::resetAllData()
{
    throw DatabaseError("not yet available");
}
