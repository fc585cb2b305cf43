#include "core/mediacommand.h"

#include "core/replytext.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using Json = nlohmann::json;

// XBMC's HTTP interface takes its commands as the page's query, with its arguments in brackets.
constexpr std::string_view kXbmcCommandPath = "/xbmcCmds/xbmcHttp?command=";

// A text from the wire or from what the user typed, fit for one line of a message.
std::string printable(std::string_view text)
{
    constexpr std::size_t kLongest = 100;
    std::string shown;
    for (const char c : text.substr(0, kLongest))
        shown.push_back(c >= ' ' && c <= '~' ? c : '?');
    if (text.size() > kLongest)
        shown.append("...");
    return shown;
}

bool needsPlayer(Control control)
{
    return control != Control::SetVolume;
}

// Kodi's time: {"hours":h,"minutes":m,"seconds":s,"milliseconds":ms}.
Json kodiTime(std::chrono::milliseconds time)
{
    const long long total = std::max(0LL, static_cast<long long>(time.count()));
    return {{"hours", total / 3'600'000},
            {"minutes", total / 60'000 % 60},
            {"seconds", total / 1000 % 60},
            {"milliseconds", total % 1000}};
}

Json kodiParams(const PlayerCommand &command, int player)
{
    switch (command.control) {
    case Control::PlayPause:
        return {{"playerid", player}, {"play", "toggle"}};
    case Control::Play:
        return {{"playerid", player}, {"play", true}};
    case Control::Pause:
        return {{"playerid", player}, {"play", false}};
    case Control::Stop:
        return {{"playerid", player}};
    case Control::Next:
        return {{"playerid", player}, {"to", "next"}};
    case Control::Previous:
        return {{"playerid", player}, {"to", "previous"}};
    case Control::SeekTo:
        return {{"playerid", player}, {"value", {{"time", kodiTime(command.position)}}}};
    case Control::SetVolume:
        break;
    }
    return {{"volume", std::clamp(command.volume, 0, 100)}};
}

// A percentage with at most two decimals, and none that are zero: "31.25", "50".
std::string percentageText(double percentage)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", std::clamp(percentage, 0.0, 100.0));
    std::string shown = text;
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.')
        shown.pop_back();
    return shown;
}

} // namespace

std::string_view kodiMethodOf(Control control)
{
    switch (control) {
    case Control::PlayPause:
    case Control::Play:
    case Control::Pause:
        return "Player.PlayPause";
    case Control::Stop:
        return "Player.Stop";
    case Control::Next:
    case Control::Previous:
        return "Player.GoTo";
    case Control::SeekTo:
        return "Player.Seek";
    case Control::SetVolume:
        break;
    }
    return "Application.SetVolume";
}

std::optional<std::string> kodiCommandRequest(const PlayerCommand &command,
                                              std::optional<int> player, CommandTicket id)
{
    if (needsPlayer(command.control) && !player)
        return std::nullopt;
    const Json request = {{"jsonrpc", "2.0"},
                          {"id", id},
                          {"method", kodiMethodOf(command.control)},
                          {"params", kodiParams(command, player.value_or(0))}};
    return request.dump();
}

std::string kodiCommandFailure(const Json &answer, const std::string &kodi, Control control)
{
    const std::string method(kodiMethodOf(control));
    if (answer.is_object() && answer.contains("result"))
        return {};
    const auto error = answer.is_object() ? answer.find("error") : answer.end();
    if (!answer.is_object() || error == answer.end() || !error->is_object())
        return kodi + " answered " + method + " with JSON that is no answer to it";
    std::string failure = kodi + " refused " + method;
    if (const auto code = error->find("code"); code != error->end() && code->is_number_integer())
        failure.append(": JSON-RPC error ").append(std::to_string(code->get<long long>()));
    if (const auto message = error->find("message");
        message != error->end() && message->is_string())
        failure.append(": ").append(printable(message->get_ref<const std::string &>()));
    return failure;
}

std::string kodiPlaysNothing(const std::string &kodi, Control control)
{
    return kodi + " plays nothing, so " + std::string(kodiMethodOf(control)) +
           " has nothing to act on";
}

XbmcCommand xbmcCommandOf(const PlayerCommand &command, const NowPlaying &shown,
                          const std::string &xbmc)
{
    switch (command.control) {
    case Control::PlayPause:
        return {"Pause"};
    case Control::Play:
        return {shown.playback == Playback::Paused ? "Pause" : ""};
    case Control::Pause:
        return {shown.playback == Playback::Playing ? "Pause" : ""};
    case Control::Stop:
        return {"Stop"};
    case Control::Next:
        return {"PlayNext"};
    case Control::Previous:
        return {"PlayPrev"};
    case Control::SeekTo: {
        const std::optional<Progress> &progress = shown.progress;
        if (!progress || !progress->duration || progress->duration->count() <= 0)
            return {{}, xbmc + " tells no length of what it plays, so it cannot seek in it"};
        const double percentage =
            100.0 * double(command.position.count()) / double(progress->duration->count());
        return {"SeekPercentage(" + percentageText(percentage) + ")"};
    }
    case Control::SetVolume:
        break;
    }
    return {"SetVolume(" + std::to_string(std::clamp(command.volume, 0, 100)) + ")"};
}

std::string xbmcCommandUrl(std::string_view host, std::string_view port, std::string_view text)
{
    std::string url;
    url.append(host).append(1, ':').append(port).append(kXbmcCommandPath).append(text);
    return url;
}

std::string xbmcCommandFailure(std::string_view body, const std::string &xbmc,
                               std::string_view text)
{
    constexpr std::string_view kOk = "<li>OK";
    constexpr std::string_view kError = "<li>Error";
    for (const std::string &line : replyLines(body)) {
        if (line.starts_with(kOk))
            return {};
        if (line.starts_with(kError)) {
            std::string_view why = std::string_view(line).substr(kError.size());
            if (why.starts_with(':'))
                why.remove_prefix(1);
            return xbmc + " refused " + std::string(text) +
                   (why.empty() ? std::string() : ": " + printable(why));
        }
    }
    return xbmc + " answered " + std::string(text) + " without an OK";
}

std::string xbmcName(std::string_view host, std::string_view port)
{
    return "XBMC at " + printable(host) + ':' + printable(port);
}

std::optional<PlayerCommand> seekBy(const NowPlaying &shown, std::chrono::microseconds offset,
                                    Progress::Clock::time_point now)
{
    if (!shown.progress)
        return std::nullopt;
    const std::chrono::milliseconds target =
        shown.progress->positionAt(now) +
        std::chrono::duration_cast<std::chrono::milliseconds>(offset);
    if (shown.progress->duration && target > *shown.progress->duration)
        return PlayerCommand{Control::Next};
    return PlayerCommand{Control::SeekTo, std::max(target, std::chrono::milliseconds(0))};
}

int volumePercent(double volume)
{
    if (!(volume > 0)) // NaN too
        return 0;
    return int(std::lround(std::min(volume, 1.0) * 100));
}
