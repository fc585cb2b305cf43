#include "common/fileoutputs.h"

FileOutputs::FileOutputs(const CommandLine &commandLine) : m_format(commandLine.nowPlayingFormat)
{
    if (commandLine.nowPlayingFile)
        m_text.emplace(*commandLine.nowPlayingFile);
    if (commandLine.coverFile)
        m_cover.emplace(*commandLine.coverFile);
}

std::vector<std::string> FileOutputs::show(const NowPlaying &nowPlaying)
{
    std::vector<std::string> failures;
    if (m_text) {
        if (std::optional<std::string> failure = m_text->write(m_format.render(nowPlaying)))
            failures.push_back(std::move(*failure));
    }
    if (m_cover) {
        if (std::optional<std::string> failure = m_cover->show(nowPlaying.cover))
            failures.push_back(std::move(*failure));
    }
    return failures;
}
