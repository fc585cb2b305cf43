#pragma once

#include "core/nowplaying.h"
#include "core/replytext.h"

#include <doctest.h>

#include <string>

// Checks that `published` is what the whole of XBMC's reply `body` tells: what a cycle that read
// all of it publishes.
inline void checkToldByWholeBody(const NowPlaying &published, const std::string &body)
{
    ReplyFields fields;
    for (const std::string &line : replyLines(body))
        readFieldLine(line, fields);
    const NowPlaying whole = nowPlayingOf(fields, Progress::Clock::now());
    CHECK(published.text == whole.text);
    CHECK(published.title == whole.title);
    CHECK(published.artists == whole.artists);
    CHECK(published.file == whole.file);
    CHECK(published.playback == whole.playback);
}
