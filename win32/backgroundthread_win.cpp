#include "common/backgroundthread.h"

void markAsBackgroundThread()
{
    // Windows has no such class short of a lower priority, which a game at the normal priority
    // on a streamer's PC would starve: the thread keeps its priority.
}
