// Clock facility: the pauses and tick counts of the system.
//
// Fixed pauses (settle times, mode waits, the pauses between attempts) go through
// sleepMs, which honours one test setting: QLXKV_SLEEP_SCALE, a percentage (0 to 100,
// default 100) applied to every pause. Reply time-outs never go through here; they stay
// real whatever the setting.
#pragma once
#include <cstdint>

namespace platform {

// Pause the calling thread for ms milliseconds, scaled by QLXKV_SLEEP_SCALE.
void sleepMs(std::uint32_t ms);

// Milliseconds from an arbitrary fixed point; only differences are meaningful.
std::uint64_t tickCountMs();

// The percentage in force (100 unless QLXKV_SLEEP_SCALE names a valid smaller one).
unsigned sleepScalePercent();

} // namespace platform
