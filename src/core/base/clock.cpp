#include "core/base/clock.h"

namespace {

class SystemClock : public Clock {
public:
    ScanTime now() const override { return ScanTime::currentLocal(); }
};

} // namespace

const Clock &Clock::system()
{
    static const SystemClock clock;
    return clock;
}
