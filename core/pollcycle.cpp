#include "core/pollcycle.h"

#include "core/httprequest.h"
#include "core/kodirpc.h"
#include "core/replytext.h"

CyclePlan planCycle(MediaCenterProbe &probe, std::string_view host, std::string_view port)
{
    if (directKodiHost(host))
        return {MediaCenter::None, std::string(host), std::string(port)};
    return {probe.runningMediaCenter(), std::string(host), std::string(port)};
}

CycleOutcome askXbmc(std::string_view host, std::string_view port, const ExchangeLimits &limits,
                     const Wakeup *wakeup)
{
    std::string stream;
    if (!httpGetBody(currentlyPlayingUrl(host, port), stream, limits.wait, wakeup))
        return {};
    // The text settles once the whole reply is read: readers of the title see one text per
    // change, never the steps on the way to it.
    ReplyFields fields;
    for (const std::string &line : replyLines(stream))
        readFieldLine(line, fields);
    return {nowPlayingOf(fields, Progress::Clock::now()), {}, {}, {}};
}

CycleOutcome askKodiWebServer(std::string_view host, std::string_view port,
                              bool unreachablePlaysNothing, const ExchangeLimits &limits,
                              KodiAlbums &albums, const Wakeup *wakeup)
{
    KodiReading reading = askKodi(host, port, limits, albums, wakeup);
    if (reading.unreachable && unreachablePlaysNothing)
        reading.nowPlaying = NowPlaying{};
    return {std::move(reading.nowPlaying), std::move(reading.problem), {}, reading.player};
}
