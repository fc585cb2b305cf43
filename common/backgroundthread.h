#pragma once

// Marks the calling thread as background work: woken by another thread, it waits for a free
// core instead of taking that thread's core at once. A system that refuses leaves it as it was.
void markAsBackgroundThread();
