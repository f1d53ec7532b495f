// Clock facility on std::chrono; see clock.h for the test setting.
#include "platform/clock.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform {

// Read on every call, so the setting can change between pauses. "25" gives 25; "25ms", "150" or an
// empty value give 100.
unsigned sleepScalePercent()
{
    const char* text = std::getenv("QLXKV_SLEEP_SCALE");
    if (text == nullptr || *text == '\0')
        return 100;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value > 100)
        return 100;
    return static_cast<unsigned>(value);
}

void sleepMs(std::uint32_t ms)
{
    // The 64-bit product cannot overflow for any 32-bit ms; 1500 ms at 25 percent sleeps 375 ms,
    // and a scale of 0 skips the sleep.
    const std::uint64_t scaled = static_cast<std::uint64_t>(ms) * sleepScalePercent() / 100;
    if (scaled > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

std::uint64_t tickCountMs()
{
    using namespace std::chrono;
    // steady_clock never goes backwards when the system time is set, so differences of these ticks
    // stay valid.
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace platform
