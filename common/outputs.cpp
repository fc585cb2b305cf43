#include "common/outputs.h"

#include "common/controller.h"
#include "common/discordoutput.h"
#include "common/overlay.h"
#include "common/windowtitle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

std::optional<std::string> CaptionOutput::show(const NowPlaying &nowPlaying)
{
    if (nowPlaying.text == m_shown)
        return std::nullopt;
    m_shown = nowPlaying.text;
    return showCaption(nowPlaying.text);
}

std::optional<std::string> NowPlayingFileOutput::show(const NowPlaying &nowPlaying)
{
    return m_file.write(m_format.render(nowPlaying));
}

std::optional<std::string> CoverFileOutput::show(const NowPlaying &nowPlaying)
{
    return m_file.show(nowPlaying.cover);
}

std::optional<std::string> PrintOutput::showCaption(const std::string &caption)
{
    if (m_failed)
        return std::nullopt;
    std::string line = windowTitleUtf8(caption);
    // One caption, one line, whatever breaks the media center put inside it.
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    line.push_back('\n');
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), m_stream) == line.size() &&
        std::fflush(m_stream) == 0)
        return std::nullopt;
    m_failed = true;
    const int error = errno;
    return "quillcast: --print: cannot write to standard output" +
           (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : std::string()) +
           "; nothing more is printed";
}

std::unique_ptr<Output> makeConfiguredOutput(std::string_view group, const SettingValues &values,
                                             std::function<void(const std::string &)> report)
{
    const auto value = [&values](std::string_view name) { return values.find(name)->second; };
    if (group == "Overlay")
        return std::make_unique<OverlayOutput>(*readOverlayAddress(value("OverlayAddress")));
    if (group == "Discord") {
        // Its thread tells as Discord comes and goes.
        return std::make_unique<DiscordOutput>(
            value("DiscordApplicationId"), readDiscordStatus(value("DiscordStatus")),
            systemDiscordTransport(), thisProcessId(), std::move(report),
            value("DiscordCoverLookup") == "true" ? systemHttpsGet() : nullptr);
    }
    if (group == "NowPlayingFile") {
        return std::make_unique<NowPlayingFileOutput>(
            value("NowPlayingFilePath"),
            std::get<NowPlayingFormat>(NowPlayingFormat::read(value("NowPlayingFormat"))));
    }
    return std::make_unique<CoverFileOutput>(value("CoverFilePath"));
}

void addCommandLineOutputs(Controller &controller, const CommandLine &commandLine)
{
    if (commandLine.print)
        controller.addOutput(std::make_unique<PrintOutput>(stdout));
    controller.startConfiguredOutputs(commandLine.settings, makeConfiguredOutput);
}
