#include "core/scan_row_pipe.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cstring>

namespace {

// Enough rows per chunk that handing one over costs little against reading it,
// and few chunks, so the rows waiting add little to the memory of a start-up.
constexpr size_t kRowsPerChunk = 4096;
constexpr size_t kBytesPerChunk = 512 * 1024;
constexpr int kChunks = 4;

std::string_view columnBytes(sqlite3_stmt *statement, int column)
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, column));
    return data ? std::string_view(data,
                                   static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                : std::string_view();
}

} // namespace

StoredScanRow StoredScanRow::at(sqlite3_stmt *statement, int first)
{
    StoredScanRow row;
    row.id = columnBytes(statement, first);
    row.rawValue = columnBytes(statement, first + 1);
    if (sqlite3_column_type(statement, first + 2) != SQLITE_NULL) {
        row.rawBytes = columnBytes(statement, first + 2);
    }
    row.symbology = columnBytes(statement, first + 3);
    row.deviceName = columnBytes(statement, first + 4);
    row.deviceId = columnBytes(statement, first + 5);
    row.scannedAt = columnBytes(statement, first + 6);
    row.scanCount = sqlite3_column_int(statement, first + 7);
    return row;
}

std::string_view ScanRowPipe::Chunk::text(const Row &row, int index) const
{
    const uint32_t begin = index == 0 ? 0 : row.end[index - 1];
    return {m_bytes.data() + row.offset + begin, row.end[index] - begin};
}

std::string_view ScanRowPipe::Chunk::batchName(int row) const
{
    return text(m_rows[static_cast<size_t>(row)], 0);
}

StoredScanRow ScanRowPipe::Chunk::row(int index) const
{
    const Row &row = m_rows[static_cast<size_t>(index)];
    StoredScanRow stored;
    stored.id = text(row, 1);
    stored.rawValue = text(row, 2);
    if (row.hasRawBytes) {
        stored.rawBytes = text(row, 3);
    }
    stored.symbology = text(row, 4);
    stored.deviceName = text(row, 5);
    stored.deviceId = text(row, 6);
    stored.scannedAt = text(row, 7);
    stored.scanCount = row.scanCount;
    return stored;
}

void ScanRowPipe::Chunk::fill(sqlite3_stmt *statement)
{
    Row row{m_bytes.size(),
            {},
            sqlite3_column_type(statement, 3) != SQLITE_NULL,
            sqlite3_column_int(statement, kTexts)};
    uint32_t end = 0;
    for (int column = 0; column < kTexts; ++column) {
        const std::string_view bytes = columnBytes(statement, column);
        const size_t at = m_bytes.size();
        m_bytes.resize(at + bytes.size());
        if (!bytes.empty()) {
            std::memcpy(m_bytes.data() + at, bytes.data(), bytes.size());
        }
        end += static_cast<uint32_t>(bytes.size());
        row.end[column] = end;
    }
    m_rows.push_back(row);
}

ScanRowPipe::ScanRowPipe(sqlite3_stmt *statement) : m_statement(statement)
{
    m_thread = std::thread([this] { run(); });
}

ScanRowPipe::~ScanRowPipe()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

const ScanRowPipe::Chunk *ScanRowPipe::next()
{
    std::unique_lock lock(m_mutex);
    if (m_taken) {
        m_spare.push_back(std::move(m_taken));
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return !m_full.empty() || m_finished; });
    if (!m_full.empty()) {
        m_taken = std::move(m_full.front());
        m_full.pop_front();
        return m_taken.get();
    }
    if (m_error) {
        std::rethrow_exception(m_error);
    }
    return nullptr;
}

void ScanRowPipe::run()
{
    try {
        for (;;) {
            std::unique_ptr<Chunk> chunk;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(
                    lock, [this] { return m_stopping || !m_spare.empty() || m_chunks < kChunks; });
                if (m_stopping) {
                    return;
                }
                if (m_spare.empty()) {
                    ++m_chunks;
                } else {
                    chunk = std::move(m_spare.back());
                    m_spare.pop_back();
                }
            }
            if (!chunk) {
                chunk = std::make_unique<Chunk>();
                chunk->m_bytes.reserve(kBytesPerChunk);
                chunk->m_rows.reserve(kRowsPerChunk);
            }
            chunk->m_bytes.clear();
            chunk->m_rows.clear();
            bool more = true;
            while (chunk->m_rows.size() < kRowsPerChunk && chunk->m_bytes.size() < kBytesPerChunk) {
                const int rc = sqlite3_step(m_statement);
                if (rc == SQLITE_DONE) {
                    more = false;
                    break;
                }
                if (rc != SQLITE_ROW) {
                    throw SQLite::Exception(sqlite3_db_handle(m_statement), rc);
                }
                chunk->fill(m_statement);
            }
            {
                const std::lock_guard lock(m_mutex);
                m_full.push_back(std::move(chunk));
                m_finished = !more;
            }
            m_changed.notify_all();
            if (!more) {
                return;
            }
        }
    } catch (...) {
        {
            const std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
            m_finished = true;
        }
        m_changed.notify_all();
    }
}
