// Times the reading of Kodi's TCP stream, the same way on Linux and on Windows: a storm of
// 10,000 notifications split into values and taken by the session, whole and one read per
// notification, against parsing each value with nlohmann-json alone, which the splitter does
// too, so that the difference is what finding the values and taking them costs; and one
// answer, from its bytes to what plays. Prints medians side by side.
//
//   quillcast-streambench [RUNS]

#include "core/jsonstream.h"
#include "core/kodisession.h"
#include "medianmicros.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Kodi 20.1's notification when a song starts, and its answer to the batch for a song.
const std::string kOnPlay =
    R"({"jsonrpc":"2.0","method":"Player.OnPlay","params":{"data":{"item":{"type":"unknown"},)"
    R"("player":{"playerid":0,"speed":1}},"sender":"xbmc"}})";
const std::string kAnswer =
    R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Artist":"Sigur R\u00f3s",)"
    R"("MusicPlayer.Title":"Hopp\u00edpolla","Player.Filename":"04 Hoppipolla.flac",)"
    R"("Player.Filenameandpath":"/home/me/Music/Sigur Ros/Takk/04 Hoppipolla.flac",)"
    R"("VideoPlayer.Artist":"","VideoPlayer.Episode":"","VideoPlayer.Season":"",)"
    R"("VideoPlayer.TVShowTitle":"","VideoPlayer.Title":""}},)"
    R"({"id":2,"jsonrpc":"2.0","result":{"Player.IsInternetStream":false,"Player.Paused":false}}])";

constexpr int kStorm = 10000;

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::string storm;
    for (int i = 0; i < kStorm; ++i)
        storm += kOnPlay;

    const double splitWhole = medianMicros(runs, [&] {
        JsonStreamSplitter splitter;
        int values = 0;
        return !splitter.feed(storm, [&](std::string_view, const nlohmann::json &) { ++values; }) &&
               values == kStorm;
    });
    const double parseEach = medianMicros(runs, [&] {
        int values = 0;
        for (int i = 0; i < kStorm; ++i) {
            const nlohmann::json value = nlohmann::json::parse(
                std::string_view(storm).substr(i * kOnPlay.size(), kOnPlay.size()));
            values += value.contains("method");
        }
        return values == kStorm;
    });
    const auto sessionStorm = [&](bool readByRead) {
        return medianMicros(runs, [&] {
            KodiSession session("Kodi at 127.0.0.1:9090");
            const Clock::time_point now = Clock::now();
            session.start(now);
            session.received(kAnswer, now);
            // Long after the first request, so that the first notification asks at once.
            const Clock::time_point later = now + std::chrono::seconds(1);
            std::size_t requests = 0;
            if (readByRead) {
                for (int i = 0; i < kStorm; ++i)
                    requests += !session.received(kOnPlay, later).send.empty();
            } else {
                requests += !session.received(storm, later).send.empty();
            }
            // The first notification asks; the rest wait for its answer.
            return requests == 1;
        });
    };
    const double sessionWhole = sessionStorm(false);
    const double sessionReads = sessionStorm(true);
    const double answer = medianMicros(runs * 100, [&] {
        KodiSession session("Kodi at 127.0.0.1:9090");
        const Clock::time_point now = Clock::now();
        session.start(now);
        const KodiSessionStep step = session.received(kAnswer, now);
        return step.nowPlaying && step.nowPlaying->text.size() > 10;
    });

    const double megabytes = double(storm.size()) / 1e6;
    std::printf("Kodi's stream: a storm of %d notifications (%.2f MB), medians of %d runs\n",
                kStorm, megabytes, runs);
    std::printf("  %-58s %10.0f us  %7.0f MB/s\n", "split into values, in one read", splitWhole,
                megabytes / (splitWhole / 1e6));
    std::printf("  %-58s %10.0f us  %7.0f MB/s\n", "taken by the session, in one read",
                sessionWhole, megabytes / (sessionWhole / 1e6));
    std::printf("  %-58s %10.0f us  %7.0f MB/s\n", "taken by the session, one read each",
                sessionReads, megabytes / (sessionReads / 1e6));
    std::printf("  %-58s %10.0f us  %7.0f MB/s\n", "each value parsed with nlohmann-json instead",
                parseEach, megabytes / (parseEach / 1e6));
    std::printf("  %-58s %10.2fx\n", "parsing each / the session, in one read",
                parseEach / sessionWhole);
    std::printf("One answer, from its bytes to what plays: %.1f us\n", answer);
    return 0;
}
