#pragma once

#include "core/nowplaying.h"

#include <optional>
#include <string>

// One place where other programs read what plays: the window's title, a file, MPRIS, standard
// output. The controller shows each output every change, in the order they were added.
class Output
{
public:
    virtual ~Output() = default;

    // Shows `nowPlaying`. The line to write on standard error when that failed in a way the
    // user should hear of; none otherwise, and none for a failure told before.
    virtual std::optional<std::string> show(const NowPlaying &nowPlaying) = 0;
    // False while it lacks what it needs to show anything, as an overlay whose port is taken.
    virtual bool started() const { return true; }
};

// An output that shows the caption alone: it hears only of changes of the caption.
class CaptionOutput : public Output
{
public:
    std::optional<std::string> show(const NowPlaying &nowPlaying) final;

protected:
    // `caption` is the media center's bytes, as NowPlaying::text holds them.
    virtual std::optional<std::string> showCaption(const std::string &caption) = 0;

private:
    std::optional<std::string> m_shown;
};
