// Thread facility: ending a worker thread that does not answer a stop request in time (the
// platform's forced thread termination), done the way that leaves nothing behind.
//
// A worker that may be ended this way runs with cancellation blocked and lets it act only
// inside chosen blocking calls (cancellable), where it holds nothing that an unwinding could
// leave behind. A cancelled thread unwinds from that call and must still be joined.
#pragma once

#include <thread>
#include <type_traits>

namespace platform {

// The calling thread ignores cancelThread from now on, until allowCancellation.
void blockCancellation();

// Lets a pending or coming cancelThread act in the calling thread's blocking calls. Returns
// the state before, for restoreCancellation.
int allowCancellation();

// Puts back the state that allowCancellation returned.
void restoreCancellation(int previous);

// Calls f with cancellation allowed and returns what it returns; the state before comes
// back when f returns.
template <class F>
auto cancellable(F&& f)
{
    const int previous = allowCancellation();
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        restoreCancellation(previous);
    } else {
        auto result = f();
        restoreCancellation(previous);
        return result;
    }
}

// Asks thread to end at its next blocking call where cancellation is allowed.
void cancelThread(std::thread& thread);

} // namespace platform
