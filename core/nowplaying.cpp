#include "core/nowplaying.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

std::chrono::milliseconds Progress::positionAt(Clock::time_point now) const
{
    const auto moved = std::chrono::duration_cast<std::chrono::milliseconds>(now - at);
    auto reached = position + std::chrono::milliseconds(std::llround(double(moved.count()) * rate));
    reached = std::max(reached, 0ms);
    return duration ? std::min(reached, *duration) : reached;
}

bool Progress::operator==(const Progress &other) const
{
    if (duration != other.duration || rate != other.rate)
        return false;
    const Clock::time_point later = std::max(at, other.at);
    const auto apart = positionAt(later) - other.positionAt(later);
    return std::chrono::abs(apart) <= 1s;
}

bool samePicture(const std::shared_ptr<const std::string> &a,
                 const std::shared_ptr<const std::string> &b)
{
    return a == b || (a && b && *a == *b);
}

NowPlayingParts changedParts(const NowPlaying &before, const NowPlaying &after)
{
    const auto part = [](bool changed, NowPlayingPart which) {
        return changed ? NowPlayingParts(which) : NowPlayingParts();
    };
    return part(before.text != after.text, NowPlayingPart::Caption) |
           part(before.title != after.title || before.artists != after.artists ||
                    before.album != after.album,
                NowPlayingPart::Tags) |
           part(before.file != after.file || before.art != after.art || before.kind != after.kind ||
                    before.show != after.show || before.musicBrainz != after.musicBrainz,
                NowPlayingPart::Item) |
           part(before.playback != after.playback || before.source != after.source,
                NowPlayingPart::Playback) |
           part(before.progress != after.progress, NowPlayingPart::Progress) |
           part(!samePicture(before.cover, after.cover), NowPlayingPart::Cover) |
           part(before.volume != after.volume, NowPlayingPart::Volume);
}
