// Settings, workflows, export configurations and device records.

#include "core/database_support.h"
#include "core/diag_log.h"

#include <QDir>

#include <nlohmann/json.hpp>

using namespace dbsupport;

QMap<QString, QString> VidezerDatabase::loadSettings()
{
    return guarded(m_filePath, "loadSettings", [&] {
        StatementUse query =
            prepared(db(), m_statements->loadSettings, "SELECT key, value FROM settings");
        QMap<QString, QString> settings;
        while (query->executeStep()) {
            const SQLite::Column key = query->getColumn(0);
            const SQLite::Column value = query->getColumn(1);
            if (!key.isText() || !value.isText()) {
                throw DatabaseError(
                    QStringLiteral("%1: a settings row holds a value that is not text (key %2)")
                        .arg(m_filePath, textOf(key))
                        .toStdString());
            }
            settings.insert(textOf(key), textOf(value));
        }
        return settings;
    });
}

void VidezerDatabase::setSetting(const QString &key, const QString &value)
{
    guarded(m_filePath, "setSetting", [&] {
        StatementUse write = prepared(db(), m_statements->setSetting,
                                      "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)");
        write->bind(1, utf8(key));
        write->bind(2, utf8(value));
        write->exec();
    });
}

void VidezerDatabase::deleteSetting(const QString &key)
{
    guarded(m_filePath, "deleteSetting", [&] {
        StatementUse write =
            prepared(db(), m_statements->deleteSetting, "DELETE FROM settings WHERE key = ?");
        write->bind(1, utf8(key));
        write->exec();
    });
}

namespace {

// Decodes the JSON rows of `rules` or `export_configs`. A row that does not decode
// is skipped and logged, so one damaged record does not stop the station; the row
// itself stays in the file.
template <typename Record>
QList<Record> decodeRecords(SQLite::Statement &query, DiagLog &log, const QString &filePath,
                            const QString &table)
{
    QList<Record> records;
    while (query.executeStep()) {
        const QString id = textOf(query.getColumn(0));
        const SQLite::Column data = query.getColumn(1);
        try {
            const Json json = json::parse(QByteArray(data.getText(), data.getBytes()));
            if (!json.is_object()) {
                throw std::runtime_error("data_json is not a JSON object");
            }
            records.append(Record::fromJson(json));
        } catch (const std::exception &error) {
            log.err(QStringLiteral("database"),
                    QStringLiteral("skipped row %1 of %2 in %3: %4")
                        .arg(id, table, QDir::toNativeSeparators(filePath), describe(error)));
        }
    }
    return records;
}

} // namespace

QList<Workflow> VidezerDatabase::loadWorkflows()
{
    return guarded(m_filePath, "loadWorkflows", [&] {
        StatementUse query = prepared(db(), m_statements->loadWorkflows,
                                      "SELECT id, data_json FROM rules ORDER BY sort_order ASC");
        return decodeRecords<Workflow>(*query, *m_log, m_filePath, QStringLiteral("rules"));
    });
}

void VidezerDatabase::upsertWorkflow(const Workflow &workflow, int sortOrder)
{
    guarded(m_filePath, "upsertWorkflow", [&] {
        StatementUse write =
            prepared(db(), m_statements->upsertWorkflow,
                     "INSERT OR REPLACE INTO rules (id, sort_order, data_json) VALUES (?, ?, ?)");
        write->bind(1, utf8(workflow.id));
        write->bind(2, sortOrder);
        write->bind(3, json::dump(workflow.toJson()).toStdString());
        write->exec();
    });
}

void VidezerDatabase::deleteWorkflow(const QString &id)
{
    guarded(m_filePath, "deleteWorkflow", [&] {
        StatementUse write =
            prepared(db(), m_statements->deleteWorkflow, "DELETE FROM rules WHERE id = ?");
        write->bind(1, utf8(id));
        write->exec();
    });
}

QList<ExportConfig> VidezerDatabase::loadExportConfigs()
{
    return guarded(m_filePath, "loadExportConfigs", [&] {
        StatementUse query =
            prepared(db(), m_statements->loadExportConfigs,
                     "SELECT id, data_json FROM export_configs ORDER BY sort_order ASC");
        return decodeRecords<ExportConfig>(*query, *m_log, m_filePath,
                                           QStringLiteral("export_configs"));
    });
}

void VidezerDatabase::upsertExportConfig(const ExportConfig &config, int sortOrder)
{
    guarded(m_filePath, "upsertExportConfig", [&] {
        StatementUse write = prepared(
            db(), m_statements->upsertExportConfig,
            "INSERT OR REPLACE INTO export_configs (id, sort_order, data_json) VALUES (?, ?, ?)");
        write->bind(1, utf8(config.id));
        write->bind(2, sortOrder);
        write->bind(3, json::dump(config.toJson()).toStdString());
        write->exec();
    });
}

void VidezerDatabase::deleteExportConfig(const QString &id)
{
    guarded(m_filePath, "deleteExportConfig", [&] {
        StatementUse write = prepared(db(), m_statements->deleteExportConfig,
                                      "DELETE FROM export_configs WHERE id = ?");
        write->bind(1, utf8(id));
        write->exec();
    });
}

QMap<QString, DeviceMetadata> VidezerDatabase::loadDeviceMetadata()
{
    return guarded(m_filePath, "loadDeviceMetadata", [&] {
        StatementUse query =
            prepared(db(), m_statements->loadDeviceMetadata,
                     "SELECT device_id, device_name, os, local_ip FROM device_metadata");
        QMap<QString, DeviceMetadata> devices;
        while (query->executeStep()) {
            DeviceMetadata record;
            record.name = textOf(query->getColumn(1));
            record.os = textOf(query->getColumn(2));
            record.ip = textOf(query->getColumn(3));
            devices.insert(textOf(query->getColumn(0)), record);
        }
        return devices;
    });
}

void VidezerDatabase::upsertDeviceMetadata(const QString &deviceId, const QString &name,
                                           const QString &os, const QString &ip)
{
    guarded(m_filePath, "upsertDeviceMetadata", [&] {
        StatementUse write = prepared(db(), m_statements->upsertDeviceMetadata,
                                      "INSERT OR REPLACE INTO device_metadata (device_id, "
                                      "device_name, os, local_ip) VALUES (?, ?, ?, ?)");
        write->bind(1, utf8(deviceId));
        write->bind(2, utf8(name));
        write->bind(3, utf8(os));
        write->bind(4, utf8(ip));
        write->exec();
    });
}

QMap<QString, QStringList> VidezerDatabase::loadDeviceWorkflows()
{
    return guarded(m_filePath, "loadDeviceWorkflows", [&] {
        StatementUse query = prepared(db(), m_statements->loadDeviceWorkflows,
                                      "SELECT device_id, workflow_ids FROM device_workflows");
        QMap<QString, QStringList> assignments;
        while (query->executeStep()) {
            const QString key = textOf(query->getColumn(0));
            const SQLite::Column data = query->getColumn(1);
            QStringList ids;
            bool valid = false;
            try {
                const Json json = json::parse(QByteArray(data.getText(), data.getBytes()));
                valid = json.is_array();
                for (auto item = json.begin(); valid && item != json.end(); ++item) {
                    valid = item->is_string();
                    if (valid) {
                        ids.append(json::toQString(item->get<std::string>()));
                    }
                }
            } catch (const Json::exception &) {
                valid = false;
            }
            if (!valid) {
                throw DatabaseError(QStringLiteral("%1: the workflow assignment of device \"%2\" "
                                                   "is not a JSON array of texts")
                                        .arg(m_filePath, key)
                                        .toStdString());
            }
            assignments.insert(key, ids);
        }
        return assignments;
    });
}

void VidezerDatabase::upsertDeviceWorkflows(const QString &deviceKey, const QStringList &ids)
{
    guarded(m_filePath, "upsertDeviceWorkflows", [&] {
        StatementUse write = prepared(
            db(), m_statements->upsertDeviceWorkflows,
            "INSERT OR REPLACE INTO device_workflows (device_id, workflow_ids) VALUES (?, ?)");
        write->bind(1, utf8(deviceKey));
        write->bind(2, json::dump(json::fromStringList(ids)).toStdString());
        write->exec();
    });
}

void VidezerDatabase::deleteDeviceWorkflows(const QString &deviceKey)
{
    guarded(m_filePath, "deleteDeviceWorkflows", [&] {
        StatementUse write = prepared(db(), m_statements->deleteDeviceWorkflows,
                                      "DELETE FROM device_workflows WHERE device_id = ?");
        write->bind(1, utf8(deviceKey));
        write->exec();
    });
}
