#pragma once

#include "core/pollcycle.h"
#include "core/problemlog.h"

#include <functional>
#include <string>
#include <vector>

// What both windows do with each outcome of a cycle: keep XBMC's lines in the line store, hand
// what plays to `publish`, and write to standard error why Kodi told nothing (once per reason)
// and which Kodi is followed.
void takeOutcome(CycleOutcome &outcome, std::vector<std::string> &lineStore, ProblemLog &problemLog,
                 const std::function<void(const NowPlaying &)> &publish);
