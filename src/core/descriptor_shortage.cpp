#include "core/descriptor_shortage.h"

#include "core/diag_log.h"

#include <atomic>
#include <cerrno>
#include <chrono>

namespace descriptorShortage {

namespace {

constexpr std::chrono::seconds burstGap{10};

// Steady-clock time of the last line; operations on worker threads report too.
std::atomic<std::chrono::steady_clock::rep> g_lastLogged{0};

} // namespace

bool isShortage(int errorNumber)
{
    return errorNumber == EMFILE || errorNumber == ENFILE;
}

void note(const QString &operation, int errorNumber)
{
    if (!isShortage(errorNumber)) {
        return;
    }
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    auto last = g_lastLogged.load();
    const auto gap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(burstGap);
    do {
        if (last != 0 && now - last < gap.count()) {
            return;
        }
    } while (!g_lastLogged.compare_exchange_weak(last, now));
    DiagLog::instance().log(QStringLiteral("Out of file descriptors: %1 failed; further "
                                           "failures of this kind in the next %2 s are not logged")
                                .arg(operation)
                                .arg(burstGap.count()));
}

} // namespace descriptorShortage
