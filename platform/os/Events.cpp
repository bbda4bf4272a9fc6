/*
 * Derives the tick count from the steady clock, or returns a held value until it is released.
 */
#include "platform/os/Events.h"

#include <chrono>

namespace {
bool gHeld = false;
uint32_t gHeldTicks = 0;
}  // namespace

uint32_t TickCount()
{
    if (gHeld)
        return gHeldTicks;
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Multiplying first keeps part seconds: 1500 ms give 90 ticks.
    return uint32_t(uint64_t(ms) * 60 / 1000);
}

void HoldTickCount(uint32_t ticks)
{
    gHeld = true;
    gHeldTicks = ticks;
}

void ReleaseTickCount()
{
    gHeld = false;
}
