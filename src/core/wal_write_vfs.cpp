#include "core/wal_write_vfs.h"

#include <sqlite3.h>

#include <cstring>

namespace {

// SQLite writes each log frame as a 24-byte header and then the page; bytes 4-7
// of the header hold the database size after a commit and are zero in every
// frame that does not end a transaction.
constexpr int kFrameHeaderBytes = 24;
// SQLite's unix file system writes at most 128 KiB - 1 bytes per call.
constexpr int kBufferBytes = 64 * 1024;

sqlite3_vfs *g_base = nullptr;

struct LogFile {
    sqlite3_file base; // first, as SQLite sees only this part
    sqlite3_file *file;
    char *buffer;
    int length;
    sqlite3_int64 offset;
    // After a commit frame's header every write goes straight to the file, until
    // the first frame of the next transaction: the rest of the commit frame must
    // be in the file before SQLite publishes the commit, and SQLite tells this
    // file nothing when it does.
    bool throughCommit;
    bool lastWasHeader;
};

LogFile *logFile(sqlite3_file *file)
{
    return reinterpret_cast<LogFile *>(file);
}

int flush(LogFile *log)
{
    if (log->length == 0) {
        return SQLITE_OK;
    }
    const int rc = log->file->pMethods->xWrite(log->file, log->buffer, log->length, log->offset);
    log->length = 0;
    return rc;
}

bool endsTransaction(const void *header)
{
    const auto *bytes = static_cast<const unsigned char *>(header);
    return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

int logWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    LogFile *log = logFile(file);
    const bool header = amount == kFrameHeaderBytes;
    const bool commitHeader = header && endsTransaction(data);
    // A frame header that follows a page is the next frame's; one that follows a
    // header would be a split page.
    if (header && !commitHeader && !log->lastWasHeader) {
        log->throughCommit = false;
    }
    log->lastWasHeader = header;
    if (log->length > 0 &&
        (offset != log->offset + log->length || log->length + amount > kBufferBytes)) {
        if (const int rc = flush(log); rc != SQLITE_OK) {
            return rc;
        }
    }
    if (log->throughCommit || amount > kBufferBytes) {
        return log->file->pMethods->xWrite(log->file, data, amount, offset);
    }
    if (log->length == 0) {
        log->offset = offset;
    }
    std::memcpy(log->buffer + log->length, data, static_cast<size_t>(amount));
    log->length += amount;
    if (commitHeader) {
        log->throughCommit = true;
        return flush(log);
    }
    return SQLITE_OK;
}

// Everything else first writes what is gathered, so the file is as SQLite
// expects it; locks and properties are the file's own.
template <auto method, typename... Args> int afterFlush(sqlite3_file *file, Args... args)
{
    LogFile *log = logFile(file);
    if (const int rc = flush(log); rc != SQLITE_OK) {
        return rc;
    }
    return (log->file->pMethods->*method)(log->file, args...);
}

template <auto method, typename... Args> int passedOn(sqlite3_file *file, Args... args)
{
    LogFile *log = logFile(file);
    return (log->file->pMethods->*method)(log->file, args...);
}

int logClose(sqlite3_file *file)
{
    LogFile *log = logFile(file);
    // Only frames of a transaction that never committed can still be here.
    flush(log);
    const int rc = log->file->pMethods->xClose(log->file);
    sqlite3_free(log->buffer);
    return rc;
}

// Version 1: the log is neither shared memory nor mapped.
const sqlite3_io_methods kLogMethods = {
    .iVersion = 1,
    .xClose = logClose,
    .xRead = afterFlush<&sqlite3_io_methods::xRead>,
    .xWrite = logWrite,
    .xTruncate = afterFlush<&sqlite3_io_methods::xTruncate>,
    .xSync = afterFlush<&sqlite3_io_methods::xSync>,
    .xFileSize = afterFlush<&sqlite3_io_methods::xFileSize>,
    .xLock = passedOn<&sqlite3_io_methods::xLock>,
    .xUnlock = passedOn<&sqlite3_io_methods::xUnlock>,
    .xCheckReservedLock = passedOn<&sqlite3_io_methods::xCheckReservedLock>,
    .xFileControl = afterFlush<&sqlite3_io_methods::xFileControl>,
    .xSectorSize = passedOn<&sqlite3_io_methods::xSectorSize>,
    .xDeviceCharacteristics = passedOn<&sqlite3_io_methods::xDeviceCharacteristics>,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int vfsOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    if ((flags & SQLITE_OPEN_WAL) == 0) {
        return g_base->xOpen(g_base, name, file, flags, outFlags);
    }
    LogFile *log = logFile(file);
    log->base.pMethods = nullptr;
    log->file = reinterpret_cast<sqlite3_file *>(log + 1);
    log->buffer = static_cast<char *>(sqlite3_malloc(kBufferBytes));
    if (!log->buffer) {
        return SQLITE_NOMEM;
    }
    const int rc = g_base->xOpen(g_base, name, log->file, flags, outFlags);
    if (rc != SQLITE_OK) {
        sqlite3_free(log->buffer);
        return rc;
    }
    log->length = 0;
    log->offset = 0;
    log->throughCommit = true;
    log->lastWasHeader = false;
    log->base.pMethods = &kLogMethods;
    return SQLITE_OK;
}

sqlite3_vfs *registered()
{
    sqlite3_initialize();
    g_base = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs vfs = *g_base;
    vfs.pNext = nullptr;
    vfs.zName = "vz-wal-write";
    vfs.szOsFile = static_cast<int>(sizeof(LogFile)) + g_base->szOsFile;
    vfs.xOpen = &vfsOpen;
    sqlite3_vfs_register(&vfs, 0);
    return &vfs;
}

} // namespace

const char *walWriteVfs()
{
    static sqlite3_vfs *vfs = registered();
    return vfs->zName;
}
