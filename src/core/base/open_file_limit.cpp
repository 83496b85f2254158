#include "core/base/open_file_limit.h"

#include <limits>

#include <sys/resource.h>

namespace openFileLimit {

namespace {

constexpr qint64 unlimited = std::numeric_limits<int>::max();

qint64 count(rlim_t value)
{
    return value == RLIM_INFINITY || value > static_cast<rlim_t>(unlimited)
               ? unlimited
               : static_cast<qint64>(value);
}

} // namespace

Raise raiseToHard()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return {};
    }
    Raise result{count(limit.rlim_cur), count(limit.rlim_cur)};
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            result.now = count(raised.rlim_cur);
        }
    }
    return result;
}

qint64 current()
{
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? count(limit.rlim_cur) : unlimited;
}

} // namespace openFileLimit
