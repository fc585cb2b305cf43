#include "common/backgroundthread.h"

#include <pthread.h>
#include <sched.h>

void markAsBackgroundThread()
{
    // A batch thread gets its fair share of the processor, but never preempts the thread that
    // woke it.
    const sched_param parameters{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameters);
}
