// Times the core alone, the same way on Linux and on Windows: one exchange with a fake XBMC on
// loopback, and one whole poll cycle with a probe that always finds XBMC. Prints medians, so
// that the two systems' builds can be set side by side.
//
//   quillcast-corebench [RUNS]

#include "core/httpexchange.h"
#include "core/httprequest.h"
#include "core/windowprobe.h"
#include "loopbackpeer.h"
#include "medianmicros.h"
#include "synccycle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class XbmcAlwaysRuns final : public MediaCenterProbe
{
public:
    MediaCenter runningMediaCenter() override { return MediaCenter::Xbmc; }
};

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    // XBMC's page for a song, as its web server sends it: HTTP/1.0, no length, then close.
    const LoopbackPeer peer(LoopbackPeer::Answer{
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
        "<html>\n<li>Filename:smb://box/music/Band - Song.mp3\n<li>PlayStatus:Playing\n"
        "<li>Title:Song\n<li>Artist:Band\n<li>Album:Album\n</html>\n"});
    const std::string url = currentlyPlayingUrl("127.0.0.1", peer.portText());
    XbmcAlwaysRuns probe;
    const SyncCycle cycle(probe);
    std::string stream;

    // Untimed first runs: the first connections, lazy set-up.
    for (int i = 0; i < 50; ++i)
        httpGetBody(url, stream);
    const double exchange = medianMicros(runs, [&] { return httpGetBody(url, stream); });
    const double wholeCycle = medianMicros(runs, [&] {
        const CycleOutcome outcome = cycle.run("127.0.0.1", peer.portText());
        return outcome.nowPlaying && outcome.nowPlaying->text == "Band - Song";
    });
    std::printf("core alone, medians of %d runs against a fake XBMC on loopback\n", runs);
    std::printf("  exchange (httpGetBody)            %9.1f us\n", exchange);
    std::printf("  poll cycle (probe always finds XBMC)  %9.1f us\n", wholeCycle);
}
