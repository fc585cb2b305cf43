#pragma once

#include "common/commandline.h"
#include "common/coverfile.h"
#include "common/nowplayingfile.h"
#include "core/nowplaying.h"

#include <optional>
#include <string>
#include <vector>

// The files that stream overlays read, as the command line asks for them: the now-playing file,
// filled from its template, and the cover picture. Both programs keep one and show it each
// change of what plays.
class FileOutputs
{
public:
    explicit FileOutputs(const CommandLine &commandLine);

    // Writes what changed for `nowPlaying`; the lines to report, each failure once per file.
    std::vector<std::string> show(const NowPlaying &nowPlaying);

private:
    NowPlayingFormat m_format;
    std::optional<NowPlayingFile> m_text;
    std::optional<CoverFile> m_cover;
};
