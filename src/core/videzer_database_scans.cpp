// Scans and batches: the loader that reads every stored scan at start-up, and
// the writes of single scans and batches.

#include "core/base/scan_time_reader.h"
#include "core/database_support.h"
#include "core/scan_row_pipe.h"

#include <QStringDecoder>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include <string_view>
#include <unordered_map>
#include <vector>

using namespace dbsupport;

namespace {

// Both read the columns of StoredScanRow, in its order; the second after the batch name.
constexpr const char *selectBatchScans =
    "SELECT id, raw_value, raw_bytes, symbology, device_name, device_id, scanned_at, scan_count"
    " FROM scans WHERE batch_name = ? ORDER BY rowid";
constexpr const char *selectAllScans =
    "SELECT batch_name, id, raw_value, raw_bytes, symbology, device_name, device_id, scanned_at,"
    " scan_count FROM scans ORDER BY rowid";

// SQLite rejects statements with more variables than this; longer id lists are
// deleted in chunks inside one transaction.
constexpr int maxIdsPerStatement = 500;

// Hashes std::string keys and looks them up by std::string_view.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Loaded scans repeat the same symbologies and device names and ids many times;
// sharing one QString per distinct text keeps a large store small in memory.
class StringPool {
public:
    QString get(std::string_view view)
    {
        // A column usually holds a handful of texts: comparing against those
        // is cheaper than hashing.
        for (const auto &[text, value] : m_few) {
            if (text == view) {
                return value;
            }
        }
        QString value = QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
        if (m_few.size() < fewEntries) {
            m_few.emplace_back(std::string(view), value);
            return value;
        }
        const auto it = m_pool.find(view);
        if (it != m_pool.end()) {
            return it->second;
        }
        if (m_pool.size() < maxEntries) {
            m_pool.emplace(std::string(view), value);
        }
        return value;
    }

private:
    static constexpr size_t fewEntries = 8;
    static constexpr size_t maxEntries = 4096;
    std::vector<std::pair<std::string, QString>> m_few;
    std::unordered_map<std::string, QString, TextHash, std::equal_to<>> m_pool;
};

// Holds the texts of many scans (ids, values) in shared blocks: one allocation
// per block instead of one per text. Each text's QString holds a reference to
// its block, so a block lives as long as any text in it, and changing a text
// copies it out first, as with any shared QString.
class TextBlocks {
public:
    QString take(std::string_view utf8)
    {
        const QByteArrayView bytes(utf8.data(), static_cast<qsizetype>(utf8.size()));
        // One more unit for the terminating zero QString promises.
        const qsizetype needed = m_decoder.requiredSpace(bytes.size()) + 1;
        if (bytes.isEmpty() || needed > blockUnits / 16) {
            return QString::fromUtf8(bytes);
        }
        if (!m_block.d_ptr() || m_used + needed > blockUnits) {
            auto [header, data] = QTypedArrayData<char16_t>::allocate(blockUnits);
            if (!header) {
                throw std::bad_alloc();
            }
            m_block = QString::DataPointer(header, data, 0);
            m_used = 0;
        }
        char16_t *start = m_block.data() + m_used;
        auto *end = reinterpret_cast<char16_t *>(
            m_decoder.appendToBuffer(reinterpret_cast<QChar *>(start), bytes));
        *end = u'\0';
        m_used += end - start + 1;
        m_block.d_ptr()->ref();
        return QString(QString::DataPointer(m_block.d_ptr(), start, end - start));
    }

private:
    static constexpr qsizetype blockUnits = 32 * 1024;
    // Decodes like QString::fromUtf8: no state across texts, a leading byte-order
    // mark dropped.
    QStringDecoder m_decoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
    QString::DataPointer m_block;
    qsizetype m_used = 0;
};

// Appends a default-made scan. A large list asks the system for 2 MB pages as
// it grows: first touching a million scans in 4 KB pages takes longer than
// reading them from the file.
ScanEntry &appendScan(QList<ScanEntry> &scans)
{
    const qsizetype capacity = scans.capacity();
    ScanEntry &entry = scans.emplaceBack();
#ifdef MADV_HUGEPAGE
    const size_t bytes = static_cast<size_t>(scans.capacity()) * sizeof(ScanEntry);
    if (scans.capacity() != capacity && bytes >= (size_t(4) << 20)) {
        // The whole pages around the list: a list this large has a mapping of its
        // own, and advising only part of it would split the mapping, after which
        // growing it copies instead of remapping.
        const uintptr_t page = 4096;
        const auto begin = reinterpret_cast<uintptr_t>(scans.data()) & ~(page - 1);
        const auto end =
            (reinterpret_cast<uintptr_t>(scans.data()) + bytes + page - 1) & ~(page - 1);
        // Only a hint: without it the list works as well, just slower to fill.
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    return entry;
}

// Makes ScanEntry records of stored rows.
class ScanReader {
public:
    explicit ScanReader(const QString &filePath) : m_filePath(filePath) {}

    // Fills the default-made `entry` in place: the lists of a large store are
    // built without a temporary scan per row. Ids and values go into `texts`.
    void readInto(ScanEntry &entry, const StoredScanRow &row, TextBlocks &texts)
    {
        entry.id = texts.take(row.id);
        entry.rawValue = texts.take(row.rawValue);
        if (row.rawBytes) {
            entry.rawBytes =
                QByteArray(row.rawBytes->data(), static_cast<qsizetype>(row.rawBytes->size()));
        }
        entry.symbology = m_symbologies.get(row.symbology);
        entry.deviceName = m_deviceNames.get(row.deviceName);
        entry.deviceId = m_deviceIds.get(row.deviceId);
        const std::optional<ScanTime> time = m_times.read(row.scannedAt);
        if (!time) {
            throw DatabaseError(
                QStringLiteral("%1: scan %2 has a scanned_at that is not an "
                               "ISO-8601 time: \"%3\"")
                    .arg(m_filePath, entry.id,
                         QString::fromUtf8(row.scannedAt.data(),
                                           static_cast<qsizetype>(row.scannedAt.size())))
                    .toStdString());
        }
        entry.scannedAt = *time;
        entry.scanCount = row.scanCount;
    }

private:
    ScanTimeReader m_times;
    QString m_filePath;
    StringPool m_symbologies;
    StringPool m_deviceNames;
    StringPool m_deviceIds;
};

} // namespace

QStringList VidezerDatabase::loadBatchNames()
{
    return guarded(m_filePath, "loadBatchNames", [&] {
        StatementUse query = prepared(db(), m_statements->loadBatchNames,
                                      "SELECT name FROM batches ORDER BY sort_order ASC");
        QStringList names;
        while (query->executeStep()) {
            names.append(textOf(query->getColumn(0)));
        }
        return names;
    });
}

void VidezerDatabase::upsertBatch(const QString &name, int sortOrder)
{
    guarded(m_filePath, "upsertBatch", [&] {
        StatementUse write =
            prepared(db(), m_statements->upsertBatch,
                     "INSERT OR REPLACE INTO batches (name, sort_order) VALUES (?, ?)");
        write->bind(1, utf8(name));
        write->bind(2, sortOrder);
        write->exec();
    });
}

void VidezerDatabase::deleteBatch(const QString &name)
{
    guarded(m_filePath, "deleteBatch", [&] {
        Savepoint transaction(db(), "delete_batch");
        {
            StatementUse scans = prepared(db(), m_statements->deleteBatchScans,
                                          "DELETE FROM scans WHERE batch_name = ?");
            scans->bind(1, utf8(name));
            scans->exec();
        }
        {
            StatementUse batch =
                prepared(db(), m_statements->deleteBatchRow, "DELETE FROM batches WHERE name = ?");
            batch->bind(1, utf8(name));
            batch->exec();
        }
        transaction.release();
    });
}

// Rows come in rowid order, which is the order of their last insert: a scan that
// was replaced by a counted repeat comes after the scans written before it.
QList<ScanEntry> VidezerDatabase::loadScans(const QString &batchName)
{
    return guarded(m_filePath, "loadScans", [&] {
        auto &slot = m_statements->loadScans;
        if (!slot) {
            slot = std::make_unique<RawStatement>(db().getHandle(), selectBatchScans);
        }
        const RawUse use{*slot};
        slot->bindText(1, utf8(batchName));
        ScanReader reader(m_filePath);
        TextBlocks texts;
        QList<ScanEntry> scans;
        while (slot->step()) {
            reader.readInto(appendScan(scans), StoredScanRow::at(slot->get(), 0), texts);
        }
        return scans;
    });
}

QHash<QString, qsizetype> VidezerDatabase::countScansByBatch()
{
    return guarded(m_filePath, "countScansByBatch", [&] {
        SQLite::Statement query(db(), "SELECT batch_name, count(*) FROM scans GROUP BY batch_name");
        QHash<QString, qsizetype> counts;
        while (query.executeStep()) {
            counts.insert(textOf(query.getColumn(0)), query.getColumn(1).getInt64());
        }
        return counts;
    });
}

QHash<QString, QList<ScanEntry>> VidezerDatabase::loadAllScans()
{
    return guarded(m_filePath, "loadAllScans", [&] {
        auto &slot = m_statements->loadAllScans;
        if (!slot) {
            slot = std::make_unique<RawStatement>(db().getHandle(), selectAllScans);
        }
        const RawUse use{*slot};
        ScanReader reader(m_filePath);
        // Rows of all batches come interleaved. A row finds its batch's list by
        // the stored bytes of the name, so no name is converted or hashed as a
        // QString per row; texts that decode alike share one list. Each batch
        // keeps its texts in blocks of its own, so that deleting a batch frees them.
        struct Group {
            QString name;
            QList<ScanEntry> scans;
            TextBlocks texts;
        };
        std::vector<Group> groups;
        std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> groupOfText;
        QHash<QString, size_t> groupOfName;
        std::string currentText;
        size_t current = 0;
        // The file is read on another thread while the rows read so far become
        // scans here.
        ScanRowPipe pipe(slot->get());
        while (const ScanRowPipe::Chunk *chunk = pipe.next()) {
            for (int i = 0; i < chunk->size(); ++i) {
                const std::string_view text = chunk->batchName(i);
                if (groups.empty() || text != currentText) {
                    auto it = groupOfText.find(text);
                    if (it == groupOfText.end()) {
                        const QString name =
                            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
                        auto named = groupOfName.constFind(name);
                        if (named == groupOfName.constEnd()) {
                            groups.push_back({name, {}, {}});
                            named = groupOfName.insert(name, groups.size() - 1);
                        }
                        it = groupOfText.emplace(std::string(text), *named).first;
                    }
                    current = it->second;
                    currentText.assign(text);
                }
                Group &group = groups[current];
                reader.readInto(appendScan(group.scans), chunk->row(i), group.texts);
            }
        }
        QHash<QString, QList<ScanEntry>> scans;
        scans.reserve(static_cast<qsizetype>(groups.size()));
        for (Group &group : groups) {
            scans.insert(group.name, std::move(group.scans));
        }
        return scans;
    });
}

void VidezerDatabase::upsertScan(const QString &batchName, const ScanEntry &entry)
{
    guarded(m_filePath, "upsertScan", [&] {
        StatementUse write =
            prepared(db(), m_statements->upsertScan,
                     "INSERT OR REPLACE INTO scans (id, batch_name, raw_value, raw_bytes, "
                     "symbology, device_name, device_id, scanned_at, scan_count) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        write->bind(1, utf8(entry.id));
        write->bind(2, utf8(batchName));
        write->bind(3, utf8(entry.rawValue));
        if (entry.rawBytes) {
            // constData() is never null, so an empty payload stays an empty BLOB.
            write->bind(4, static_cast<const void *>(entry.rawBytes->constData()),
                        static_cast<int>(entry.rawBytes->size()));
        } else {
            write->bind(4);
        }
        write->bind(5, utf8(entry.symbology));
        write->bind(6, utf8(entry.deviceName));
        write->bind(7, utf8(entry.deviceId));
        write->bind(8, utf8(entry.scannedAt.toIso()));
        write->bind(9, entry.scanCount);
        write->exec();
    });
}

void VidezerDatabase::deleteScanById(const QString &id)
{
    guarded(m_filePath, "deleteScanById", [&] {
        StatementUse write =
            prepared(db(), m_statements->deleteScanById, "DELETE FROM scans WHERE id = ?");
        write->bind(1, utf8(id));
        write->exec();
    });
}

void VidezerDatabase::deleteScansById(const QStringList &ids)
{
    if (ids.isEmpty()) {
        return;
    }
    guarded(m_filePath, "deleteScansById", [&] {
        const auto statementFor = [](qsizetype count) {
            std::string sql = "DELETE FROM scans WHERE id IN (";
            for (qsizetype i = 0; i < count; ++i) {
                sql += i == 0 ? "?" : ", ?";
            }
            return sql + ")";
        };
        Savepoint transaction(db(), "delete_scans");
        for (qsizetype start = 0; start < ids.size(); start += maxIdsPerStatement) {
            const qsizetype count = std::min<qsizetype>(maxIdsPerStatement, ids.size() - start);
            std::unique_ptr<SQLite::Statement> oneOff;
            SQLite::Statement *statement;
            if (count == maxIdsPerStatement) {
                if (!m_statements->deleteScansChunk) {
                    m_statements->deleteScansChunk =
                        std::make_unique<SQLite::Statement>(db(), statementFor(count));
                }
                statement = m_statements->deleteScansChunk.get();
            } else {
                oneOff = std::make_unique<SQLite::Statement>(db(), statementFor(count));
                statement = oneOff.get();
            }
            StatementUse write(*statement);
            for (qsizetype i = 0; i < count; ++i) {
                write->bind(static_cast<int>(i + 1), utf8(ids.at(start + i)));
            }
            write->exec();
        }
        transaction.release();
    });
}

void VidezerDatabase::clearBatchScans(const QString &name)
{
    guarded(m_filePath, "clearBatchScans", [&] {
        StatementUse write = prepared(db(), m_statements->deleteBatchScans,
                                      "DELETE FROM scans WHERE batch_name = ?");
        write->bind(1, utf8(name));
        write->exec();
    });
}
