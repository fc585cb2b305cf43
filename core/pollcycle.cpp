#include "core/pollcycle.h"

#include "core/httprequest.h"
#include "core/kodirpc.h"
#include "core/replytext.h"

CyclePlan planCycle(MediaCenterProbe &probe, std::string_view host, std::string_view port)
{
    if (const std::optional<std::string_view> kodiHost = directKodiHost(host))
        return {MediaCenter::None, std::string(*kodiHost), std::string(port), true};
    return {probe.runningMediaCenter(), std::string(host), std::string(port), false};
}

CycleOutcome runCycle(const CyclePlan &plan, const PollLimits &limits, const Wakeup *wakeup)
{
    if (plan.direct) {
        KodiReading reading = askKodi(plan.host, plan.port, limits.kodi, wakeup);
        // Asked directly, a Kodi that cannot be reached plays nothing: its machine may be off.
        if (reading.unreachable)
            reading.nowPlaying = NowPlaying{};
        return {std::move(reading.nowPlaying), std::move(reading.problem), std::nullopt, {}};
    }
    switch (plan.found) {
    case MediaCenter::None:
        return {NowPlaying{}, {}, std::nullopt, {}};
    case MediaCenter::Kodi: {
        KodiReading reading = askKodi(plan.host, plan.port, limits.kodi, wakeup);
        return {std::move(reading.nowPlaying), std::move(reading.problem), std::nullopt, {}};
    }
    case MediaCenter::Xbmc:
        break;
    }
    std::string stream;
    if (!HttpGetToStream(currentlyPlayingUrl(plan.host, plan.port), stream, limits.xbmc.wait,
                         wakeup))
        return {};
    std::vector<std::string> lines = replyLines(stream);
    // The text settles once the whole reply is read: readers of the title see one text per
    // change, never the steps on the way to it.
    ReplyFields fields;
    for (const std::string &line : lines)
        readFieldLine(line, fields);
    return {nowPlayingOf(fields), {}, std::move(lines), {}};
}

CoverSource coverSourceOf(const CyclePlan &plan, const PollLimits &limits, const Wakeup *wakeup)
{
    if (!plan.direct && plan.found != MediaCenter::Kodi)
        return std::monostate{};
    const std::optional<HttpTarget> webServer = kodiTarget(plan.host, plan.port);
    if (!webServer)
        return std::monostate{};
    return CoverFromKodiWebServer{*webServer, limits.kodi, wakeup};
}
