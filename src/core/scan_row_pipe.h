#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3_stmt;

// The stored columns of one scan row, as SQLite gives them (UTF-8).
struct StoredScanRow {
    std::string_view id;
    std::string_view rawValue;
    std::optional<std::string_view> rawBytes; // absent for NULL
    std::string_view symbology;
    std::string_view deviceName;
    std::string_view deviceId;
    std::string_view scannedAt;
    int scanCount = 0;

    // The row `statement` stands on, its columns starting at `first` in the order
    // above.
    static StoredScanRow at(sqlite3_stmt *statement, int first);
};

// Steps a statement on a thread of its own and hands its rows over in chunks,
// so that reading the file and making scans of the rows overlap. The statement
// selects the batch name and then the columns of StoredScanRow. Nobody else may
// use the statement's connection while the pipe exists.
class ScanRowPipe {
public:
    class Chunk {
    public:
        int size() const { return static_cast<int>(m_rows.size()); }
        std::string_view batchName(int row) const;
        StoredScanRow row(int row) const;

    private:
        friend class ScanRowPipe;
        static constexpr int kTexts = 8; // the batch name and the row's seven texts
        struct Row {
            size_t offset;
            uint32_t end[kTexts]; // where each text ends, from `offset`
            bool hasRawBytes;
            int scanCount;
        };
        std::string_view text(const Row &row, int index) const;
        void fill(sqlite3_stmt *statement);

        std::vector<char> m_bytes;
        std::vector<Row> m_rows;
    };

    explicit ScanRowPipe(sqlite3_stmt *statement);
    // Stops reading, when the rows were not all taken, and waits for the thread.
    ~ScanRowPipe();
    ScanRowPipe(const ScanRowPipe &) = delete;
    ScanRowPipe &operator=(const ScanRowPipe &) = delete;

    // The next rows in order, valid until the next call; null after the last.
    // Rethrows what stopped the reading thread.
    const Chunk *next();

private:
    void run();

    sqlite3_stmt *m_statement;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Chunk>> m_full;
    std::vector<std::unique_ptr<Chunk>> m_spare;
    std::unique_ptr<Chunk> m_taken; // the chunk the caller reads
    int m_chunks = 0;
    bool m_finished = false;
    bool m_stopping = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};
