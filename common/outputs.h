#pragma once

#include "common/commandline.h"
#include "common/coverfile.h"
#include "common/nowplayingfile.h"
#include "common/nowplayingformat.h"
#include "common/output.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

class Controller;

// The now-playing file: the text that its template makes of what plays.
class NowPlayingFileOutput final : public Output
{
public:
    NowPlayingFileOutput(std::string path, NowPlayingFormat format)
        : m_file(std::move(path)), m_format(std::move(format))
    {}
    std::optional<std::string> show(const NowPlaying &nowPlaying) override;

private:
    NowPlayingFile m_file;
    NowPlayingFormat m_format;
};

// The cover file: the picture of what plays, or no file.
class CoverFileOutput final : public Output
{
public:
    explicit CoverFileOutput(std::string path) : m_file(std::move(path)) {}
    std::optional<std::string> show(const NowPlaying &nowPlaying) override;

private:
    CoverFile m_file;
};

// Each new caption as one line of UTF-8 on a stream, flushed at once, for scripts that follow
// what plays from a pipe.
class PrintOutput final : public CaptionOutput
{
public:
    explicit PrintOutput(std::FILE *stream) : m_stream(stream) {}

private:
    std::optional<std::string> showCaption(const std::string &caption) override;

    std::FILE *m_stream;
    bool m_failed = false;
};

// Every output that the settings make, in the order of the table: the overlay, Discord, the
// now-playing file and the cover file.
std::span<const ConfiguredOutput> configuredOutputs();

// The outputs that the settings and the command line ask for: those the settings turn on, and
// standard output for --print.
void addCommandLineOutputs(Controller &controller, const CommandLine &commandLine);
