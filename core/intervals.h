#pragma once

#include <chrono>

// How often Quillcast looks, and how long it waits: every pace of the program in one place.

// A poll cycle starts this long after the last one ended, while polling runs.
inline constexpr std::chrono::milliseconds kPollInterval{1000};
