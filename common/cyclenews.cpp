#include "common/cyclenews.h"

#include <cstdio>

void takeOutcome(CycleOutcome &outcome, std::vector<std::string> &lineStore, ProblemLog &problemLog,
                 const std::function<void(const NowPlaying &)> &publish)
{
    if (outcome.lines)
        lineStore = std::move(*outcome.lines);
    if (outcome.nowPlaying)
        publish(*outcome.nowPlaying);
    if (const std::optional<std::string> line = problemLog.lineFor(outcome.problem))
        std::fprintf(stderr, "%s\n", line->c_str());
    if (!outcome.notice.empty())
        std::fprintf(stderr, "quillcast: %s\n", outcome.notice.c_str());
}
