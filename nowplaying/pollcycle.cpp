#include "nowplaying/pollcycle.h"

#include "nowplaying/replytext.h"
#include "nowplaying/windowprobe.h"

CycleOutcome PollCycle::run(std::string_view host, std::string_view port,
                            std::vector<std::string> &lineStore) const
{
    if (m_probe.runningMediaCenter() != MediaCenter::Xbmc)
        return {NowPlaying{}};
    std::string stream;
    if (!HttpGetToStream(currentlyPlayingUrl(host, port), stream, m_limits.xbmc.wait))
        return {};
    lineStore = replyLines(stream);
    // The text settles once the whole reply is read: readers of the title see one text per
    // change, never the steps on the way to it.
    ReplyFields fields;
    for (const std::string &line : lineStore)
        readFieldLine(line, fields);
    return {nowPlayingOf(fields)};
}
