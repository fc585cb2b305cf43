// Reads fuzzed bytes as the body of Kodi's reply. Whatever they hold, the reading must keep its
// promises: an answer that is no result shows the product name and says why in one line that
// never names the password, and what a result shows is made of what it holds.

#include "core/kodirpc.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::string kPassword = "pa55word";

HttpTarget kodiAtMediabox()
{
    std::optional<HttpTarget> target = kodiTarget("kodi:" + kPassword + "@mediabox", "8080");
    if (!target)
        std::abort();
    return *target;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const HttpTarget target = kodiAtMediabox();
    const HttpReply reply{ExchangeStatus::Ok, 200,
                          std::string(reinterpret_cast<const char *>(data), size)};
    const KodiReading reading = readKodiReply(reply, target, Progress::Clock::time_point());

    // Kodi answered, so something is always known, if only that nothing plays.
    if (!reading.nowPlaying)
        std::abort();
    const NowPlaying &playing = *reading.nowPlaying;
    if (!reading.problem.empty()) {
        if (playing != NowPlaying{})
            std::abort();
        if (reading.problem.find_first_of("\r\n") != std::string::npos ||
            reading.problem.find(kPassword) != std::string::npos)
            std::abort();
        return 0;
    }
    if (playing.playback == Playback::Stopped && playing != NowPlaying{})
        std::abort();
    // The text is made of what the answer holds: each artist and the title are in it.
    for (const std::string &artist : playing.artists) {
        if (artist.empty() || playing.text.find(artist) == std::string::npos)
            std::abort();
    }
    if (playing.text.find(playing.title) == std::string::npos)
        std::abort();
    // A position only for what plays, as of the moment of reading, never before the start, and
    // with a length only when there is one.
    if (const auto &progress = playing.progress) {
        if (playing.playback == Playback::Stopped ||
            progress->at != Progress::Clock::time_point() || progress->position.count() < 0 ||
            (progress->duration && progress->duration->count() <= 0))
            std::abort();
    }
    return 0;
}
