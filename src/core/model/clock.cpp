/*
 * Gives the system time in microseconds, or a pinned instant shared by all threads until it is
 * released.
 */
#include "core/model/clock.h"

#include <atomic>
#include <chrono>

namespace velloria {

namespace {
std::atomic<bool> pinned{false};
std::atomic<qint64> pinnedMicros{0};
} // namespace

qint64 Clock::nowMicros()
{
    if (pinned.load()) return pinnedMicros.load();
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void Clock::pin(std::optional<qint64> micros)
{
    // When pinning, the value goes in before the flag that makes readers use it.
    pinnedMicros.store(micros.value_or(0));
    pinned.store(micros.has_value());
}

} // namespace velloria
