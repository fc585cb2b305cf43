#include "nowplaying/pollcycle.h"

#include "nowplaying/httprequest.h"
#include "nowplaying/kodirpc.h"
#include "nowplaying/replytext.h"
#include "nowplaying/windowprobe.h"

CycleOutcome PollCycle::run(std::string_view host, std::string_view port,
                            std::vector<std::string> &lineStore) const
{
    if (const std::optional<std::string_view> kodiHost = directKodiHost(host)) {
        KodiReading reading = askKodi(*kodiHost, port, m_limits.kodi);
        // Asked directly, a Kodi that cannot be reached plays nothing: its machine may be off.
        if (reading.unreachable)
            reading.nowPlaying = NowPlaying{};
        return {std::move(reading.nowPlaying), std::move(reading.problem)};
    }
    switch (m_probe.runningMediaCenter()) {
    case MediaCenter::None:
        return {NowPlaying{}, {}};
    case MediaCenter::Kodi: {
        KodiReading reading = askKodi(host, port, m_limits.kodi);
        return {std::move(reading.nowPlaying), std::move(reading.problem)};
    }
    case MediaCenter::Xbmc:
        break;
    }
    std::string stream;
    if (!HttpGetToStream(currentlyPlayingUrl(host, port), stream, m_limits.xbmc.wait))
        return {};
    lineStore = replyLines(stream);
    // The text settles once the whole reply is read: readers of the title see one text per
    // change, never the steps on the way to it.
    ReplyFields fields;
    for (const std::string &line : lineStore)
        readFieldLine(line, fields);
    return {nowPlayingOf(fields), {}};
}
