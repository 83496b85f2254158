/*
 * Holds one process-wide animation switch, which is on until setEnabled changes it.
 */
#include "ui/style/motion.h"

namespace motion {
namespace {

bool g_enabled = true;

} // namespace

bool enabled()
{
    return g_enabled;
}

void setEnabled(bool on)
{
    g_enabled = on;
}

} // namespace motion
