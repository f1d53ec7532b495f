// Thread facility on pthread cancellation; see threadcancel.h.
#include "platform/threadcancel.h"

#include <pthread.h>

namespace platform {

void blockCancellation()
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

int allowCancellation()
{
    int previous = 0;
    // The state before comes back through the out-parameter, so an enable nested in an already
    // enabled region later restores enabled, not disabled.
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
    return previous;
}

void restoreCancellation(int previous)
{
    pthread_setcancelstate(previous, nullptr);
}

void cancelThread(std::thread& thread)
{
    // Cancellation goes through the std::thread's underlying pthread handle.
    pthread_cancel(thread.native_handle());
}

} // namespace platform
