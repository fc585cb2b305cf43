#include "common/outputs.h"

#include "common/controller.h"
#include "common/discordoutput.h"
#include "common/overlay.h"
#include "common/windowtitle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

std::optional<std::string> showChange(Output &output, const NowPlaying &nowPlaying,
                                      NowPlayingParts changed)
{
    if (!changed.meets(output.shows()))
        return std::nullopt;
    return output.show(nowPlaying, changed);
}

std::optional<std::string> NowPlayingFileOutput::show(const NowPlaying &nowPlaying, NowPlayingParts)
{
    return m_file.write(m_format.render(nowPlaying));
}

std::optional<std::string> CoverFileOutput::show(const NowPlaying &nowPlaying, NowPlayingParts)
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

namespace {

const std::string &valueOf(const SettingValues &values, std::string_view name)
{
    return values.find(name)->second;
}

} // namespace

std::span<const ConfiguredOutput> configuredOutputs()
{
    using namespace setting;
    static const ConfiguredOutput outputs[] = {
        {.group = kOverlay,
         .make = [](const SettingValues &values, OutputReport) -> std::unique_ptr<Output> {
             return std::make_unique<OverlayOutput>(
                 *readOverlayAddress(valueOf(values, kOverlayAddress)));
         }},
        {.group = kDiscord,
         .make = [](const SettingValues &values, OutputReport report) -> std::unique_ptr<Output> {
             // Its thread tells as Discord comes and goes.
             return std::make_unique<DiscordOutput>(
                 valueOf(values, kDiscordApplicationId), discordChoicesOf(values),
                 systemDiscordTransport(), thisProcessId(), std::move(report),
                 valueOf(values, kDiscordCoverLookup) == "true" ? systemHttpsGet() : nullptr);
         }},
        {.group = kNowPlayingFile,
         .make = [](const SettingValues &values, OutputReport) -> std::unique_ptr<Output> {
             return std::make_unique<NowPlayingFileOutput>(
                 valueOf(values, kNowPlayingFilePath),
                 std::get<NowPlayingFormat>(
                     NowPlayingFormat::read(valueOf(values, kNowPlayingFormat))));
         }},
        {.group = kCoverFile,
         .make = [](const SettingValues &values, OutputReport) -> std::unique_ptr<Output> {
             return std::make_unique<CoverFileOutput>(valueOf(values, kCoverFilePath));
         }},
    };
    return outputs;
}

void addCommandLineOutputs(Controller &controller, const CommandLine &commandLine)
{
    if (commandLine.print)
        controller.addOutput(std::make_unique<PrintOutput>(stdout));
    controller.startConfiguredOutputs(commandLine.settings, configuredOutputs());
}
