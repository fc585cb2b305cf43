#include "common/discordactivity.h"

#include "common/windowtitle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace {

using Json = nlohmann::json;

constexpr std::size_t kHeaderSize = 8;
// Discord refuses an activity whose texts are longer or shorter than these, in bytes.
constexpr std::size_t kLongestText = 128;
constexpr std::size_t kShortestText = 2;
// Nor does it take a button with a longer label (in characters) or address (in bytes), nor more
// than two buttons.
constexpr std::size_t kLongestButtonLabel = 32;
constexpr std::size_t kLongestButtonAddress = 512;
constexpr std::size_t kMostButtons = 2;
constexpr std::string_view kEllipsis = "\xe2\x80\xa6";       // …
constexpr std::string_view kInvisibleSpace = "\xe2\x80\x8b"; // U+200B ZERO WIDTH SPACE
constexpr std::string_view kPaused = "Paused";
constexpr std::string_view kLineBetween = " \xc2\xb7 "; // " · "
// A bar that moved by less than this is the same bar.
constexpr std::int64_t kSameBarMs = 2000;

void appendLittleEndian(std::string &bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(char((value >> shift) & 0xff));
}

std::uint32_t readLittleEndian(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (int at = 3; at >= 0; --at)
        value = (value << 8) | static_cast<unsigned char>(bytes[at]);
    return value;
}

bool continuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

std::string joined(const std::vector<std::string> &parts)
{
    std::string text;
    for (const std::string &part : parts)
        text.append(text.empty() ? "" : ", ").append(part);
    return text;
}

std::string lowercase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

// Unlike the lenient percentDecoded of a request's target, none where a "%" is not followed by two
// hexadecimal digits: such art is no address.
std::optional<std::string> strictlyPercentDecoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            decoded.push_back(text[at]);
            continue;
        }
        if (at + 2 >= text.size())
            return std::nullopt;
        const std::string hex(text.substr(at + 1, 2));
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return std::nullopt;
        decoded.push_back(char(std::strtol(hex.c_str(), nullptr, 16)));
        at += 2;
    }
    return decoded;
}

// A dotted quad in its plain form, as its four numbers; none for anything else.
std::optional<std::array<int, 4>> dottedQuad(std::string_view host)
{
    std::array<int, 4> parts{};
    for (std::size_t index = 0; index < 4; ++index) {
        const std::size_t dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') ||
            part.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        parts[index] = std::atoi(std::string(part).c_str());
        if (parts[index] > 255 || (index < 3) == (dot == std::string_view::npos))
            return std::nullopt;
        host.remove_prefix(dot == std::string_view::npos ? host.size() : dot + 1);
    }
    return parts;
}

bool publicIpv4(const std::array<int, 4> &a)
{
    return !(a[0] == 0 || a[0] == 10 || a[0] == 127 || a[0] >= 224 ||
             (a[0] == 100 && a[1] >= 64 && a[1] < 128) || (a[0] == 169 && a[1] == 254) ||
             (a[0] == 172 && a[1] >= 16 && a[1] < 32) || (a[0] == 192 && a[1] == 168) ||
             (a[0] == 192 && a[1] == 0 && a[2] == 0) ||
             (a[0] == 198 && (a[1] == 18 || a[1] == 19)));
}

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A name that the internet's name servers answer, or a public IPv4 address. Names of this PC and
// of the local network, and every IPv6 literal, are not.
bool publicHost(std::string host)
{
    host = lowercase(host);
    if (endsWith(host, "."))
        host.pop_back();
    if (host.empty() || host.find('.') == std::string::npos ||
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string::npos)
        return false;
    if (host == "localhost")
        return false;
    for (const std::string_view local :
         {".localhost", ".local", ".localdomain", ".lan", ".home.arpa", ".internal"}) {
        if (endsWith(host, local))
            return false;
    }
    // A last label that starts with a digit makes an address of the whole, in one of the many
    // forms that resolvers take ("127.1", "0x7f.0.0.1"): only the plain one is read.
    const std::string_view lastLabel = std::string_view(host).substr(host.rfind('.') + 1);
    if (lastLabel.empty() || (lastLabel[0] >= '0' && lastLabel[0] <= '9')) {
        const auto quad = dottedQuad(host);
        return quad && publicIpv4(*quad);
    }
    return true;
}

// 8-4-4-4-12 hexadecimal digits, as MusicBrainz writes its ids, in either case.
bool wellFormedUuid(std::string_view id)
{
    if (id.size() != 36)
        return false;
    for (std::size_t at = 0; at < id.size(); ++at) {
        const bool hyphenHere = at == 8 || at == 13 || at == 18 || at == 23;
        if (hyphenHere ? id[at] != '-' : !std::isxdigit(static_cast<unsigned char>(id[at])))
            return false;
    }
    return true;
}

bool allDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// IMDb's title ids: "tt" and seven digits or more.
bool wellFormedImdbId(std::string_view id)
{
    return id.starts_with("tt") && id.size() >= 9 && allDigits(id.substr(2));
}

std::size_t characterCount(std::string_view text)
{
    return std::size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return !continuationByte(c); }));
}

std::string twoDigits(int number)
{
    const std::string digits = std::to_string(number);
    return digits.size() < 2 ? '0' + digits : digits;
}

// What Discord is to show of this kind of item.
enum class DiscordKind
{
    Music,
    Video,
    OtherVideo
};

DiscordKind discordKindOf(MediaCenter source, ItemKind kind)
{
    if (source == MediaCenter::Xbmc)
        return DiscordKind::Music;
    switch (kind) {
    case ItemKind::Film:
    case ItemKind::Episode:
        return DiscordKind::Video;
    case ItemKind::OtherVideo:
        return DiscordKind::OtherVideo;
    case ItemKind::Unknown:
    case ItemKind::Song:
        break;
    }
    return DiscordKind::Music;
}

} // namespace

bool kindShownOnDiscord(MediaCenter source, ItemKind kind, const DiscordChoices &choices)
{
    switch (discordKindOf(source, kind)) {
    case DiscordKind::Music:
        return choices.music;
    case DiscordKind::Video:
        return choices.video;
    case DiscordKind::OtherVideo:
        break;
    }
    return choices.otherVideo;
}

std::string discordLine(std::string_view bytes)
{
    std::string text = windowTitleUtf8(bytes);
    if (text.size() > kLongestText) {
        std::size_t cut = kLongestText - kEllipsis.size();
        while (cut > 0 && continuationByte(text[cut]))
            --cut;
        text.resize(cut);
        text.append(kEllipsis);
    }
    if (text.size() < kShortestText)
        text.append(kInvisibleSpace);
    return text;
}

std::string episodeLine(const std::optional<int> &season, const std::optional<int> &episode,
                        std::string_view title)
{
    std::string number;
    if (season)
        number.append("S").append(twoDigits(*season));
    if (episode)
        number.append("E").append(twoDigits(*episode));
    if (number.empty() || title.empty())
        return number.empty() ? std::string(title) : number;
    return number + std::string(kLineBetween) + std::string(title);
}

std::vector<DiscordButton> discordButtons(const NowPlaying &nowPlaying)
{
    std::vector<DiscordButton> candidates;
    const MusicBrainzIds &release = nowPlaying.musicBrainz;
    if (wellFormedUuid(release.release))
        candidates.push_back(
            {"MusicBrainz", "https://musicbrainz.org/release/" + lowercase(release.release)});
    else if (wellFormedUuid(release.releaseGroup))
        candidates.push_back({"MusicBrainz", "https://musicbrainz.org/release-group/" +
                                                 lowercase(release.releaseGroup)});
    const VideoIds &video = nowPlaying.videoIds;
    if (wellFormedImdbId(video.imdb))
        candidates.push_back({"IMDb", "https://www.imdb.com/title/" + video.imdb + "/"});
    if (allDigits(video.tmdb)) {
        const char *kind = nowPlaying.kind == ItemKind::Episode ? "tv/" : "movie/";
        candidates.push_back(
            {"TMDB", "https://www.themoviedb.org/" + std::string(kind) + video.tmdb});
    }
    std::vector<DiscordButton> buttons;
    for (DiscordButton &button : candidates) {
        if (buttons.size() < kMostButtons && characterCount(button.label) <= kLongestButtonLabel &&
            button.url.size() <= kLongestButtonAddress)
            buttons.push_back(std::move(button));
    }
    return buttons;
}

std::optional<DiscordStatus> readDiscordStatus(std::string_view text)
{
    if (text == "name")
        return DiscordStatus::Name;
    if (text == "artist")
        return DiscordStatus::Artist;
    if (text == "title")
        return DiscordStatus::Title;
    return std::nullopt;
}

std::string coverArtArchiveAddress(std::string_view musicBrainzId, bool group)
{
    if (!wellFormedUuid(musicBrainzId))
        return {};
    return std::string("https://coverartarchive.org/") + (group ? "release-group/" : "release/") +
           lowercase(musicBrainzId) + "/front-500";
}

std::string discordFrameBytes(DiscordOpcode opcode, std::string_view payload)
{
    std::string bytes;
    bytes.reserve(kHeaderSize + payload.size());
    appendLittleEndian(bytes, static_cast<std::uint32_t>(opcode));
    appendLittleEndian(bytes, static_cast<std::uint32_t>(payload.size()));
    bytes.append(payload);
    return bytes;
}

std::variant<DiscordFrameNeedsMore, DiscordFrame, std::string> takeDiscordFrame(std::string &buffer)
{
    if (buffer.size() < kHeaderSize)
        return DiscordFrameNeedsMore{};
    const std::uint32_t opcode = readLittleEndian(buffer);
    const std::uint32_t length = readLittleEndian(std::string_view(buffer).substr(4));
    if (opcode > static_cast<std::uint32_t>(DiscordOpcode::Pong))
        return "a frame of unknown kind (opcode " + std::to_string(opcode) + ")";
    if (length > kLongestDiscordFrame)
        return "a frame of " + std::to_string(length) + " bytes, over the limit of 64 KiB";
    if (buffer.size() - kHeaderSize < length)
        return DiscordFrameNeedsMore{};
    DiscordFrame frame{static_cast<DiscordOpcode>(opcode), buffer.substr(kHeaderSize, length)};
    buffer.erase(0, kHeaderSize + length);
    return frame;
}

std::string publicImageAddress(std::string_view kodiArt)
{
    constexpr std::string_view kWrapper = "image://";
    if (!kodiArt.starts_with(kWrapper) || !kodiArt.ends_with('/'))
        return {};
    kodiArt = kodiArt.substr(kWrapper.size(), kodiArt.size() - kWrapper.size() - 1);
    // Kodi encodes the whole address, so a slash left bare starts options of its own.
    if (kodiArt.find('/') != std::string_view::npos)
        return {};
    const std::optional<std::string> address = strictlyPercentDecoded(kodiArt);
    constexpr std::string_view kScheme = "https://";
    if (!address || address->size() > kLongestDiscordImageAddress ||
        lowercase(address->substr(0, kScheme.size())) != kScheme)
        return {};
    for (const char c : *address) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '\\')
            return {};
    }
    const std::string authority = address->substr(
        kScheme.size(), address->find_first_of("/?#", kScheme.size()) - kScheme.size());
    // Credentials have no place in an address that everyone sees.
    if (authority.find('@') != std::string::npos)
        return {};
    const std::size_t colon = authority.find(':');
    if (colon != std::string::npos &&
        (colon + 1 == authority.size() ||
         authority.find_first_not_of("0123456789", colon + 1) != std::string::npos))
        return {};
    if (!publicHost(authority.substr(0, colon)))
        return {};
    return "https://" + address->substr(kScheme.size());
}

std::optional<DiscordActivity> discordActivityOf(const NowPlaying &nowPlaying,
                                                 const DiscordChoices &choices)
{
    const bool paused = nowPlaying.playback == Playback::Paused;
    if (nowPlaying.playback == Playback::Stopped || (paused && !choices.keepPaused) ||
        !kindShownOnDiscord(nowPlaying.source, nowPlaying.kind, choices))
        return std::nullopt;
    DiscordActivity activity;
    const bool episode = nowPlaying.kind == ItemKind::Episode;
    const bool watched = discordKindOf(nowPlaying.source, nowPlaying.kind) != DiscordKind::Music;
    activity.type = watched ? DiscordActivity::Watching : DiscordActivity::Listening;
    activity.item = nowPlaying.file + '\n' + nowPlaying.text;
    // An item without a title of its own is known by the caption, such as a file's name.
    const std::string title = nowPlaying.title.empty() ? nowPlaying.text : nowPlaying.title;
    // A line in the user's words that comes out empty is left out.
    if (choices.details)
        activity.details = choices.details->render(nowPlaying);
    else
        activity.details = episode && !nowPlaying.show.empty() ? nowPlaying.show : title;
    if (choices.state)
        activity.state = choices.state->render(nowPlaying);
    else if (episode)
        activity.state = episodeLine(nowPlaying.season, nowPlaying.episode,
                                     nowPlaying.show.empty() ? "" : title);
    else
        activity.state = joined(nowPlaying.artists);
    // Discord shows no bar while paused, so the second line tells it.
    if (paused)
        activity.state = activity.state.empty()
                             ? std::string(kPaused)
                             : std::string(kPaused).append(kLineBetween).append(activity.state);
    for (std::string *line : {&activity.details, &activity.state}) {
        if (!line->empty())
            *line = discordLine(*line);
    }
    activity.status =
        choices.status.value_or(watched ? DiscordStatus::Title : DiscordStatus::Artist);
    // The member list never shows an empty line: without the one chosen, the other, else the
    // application's name.
    if (activity.status == DiscordStatus::Artist && activity.state.empty())
        activity.status = DiscordStatus::Title;
    if (activity.status == DiscordStatus::Title && activity.details.empty())
        activity.status = activity.state.empty() ? DiscordStatus::Name : DiscordStatus::Artist;
    if (const auto &progress = nowPlaying.progress; progress && progress->rate > 0 && !paused) {
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        const std::int64_t at =
            duration_cast<milliseconds>(progress->at.time_since_epoch()).count();
        activity.startMs = at - std::int64_t(double(progress->position.count()) / progress->rate);
        if (progress->duration && progress->duration->count() > 0)
            activity.endMs = *activity.startMs +
                             std::int64_t(double(progress->duration->count()) / progress->rate);
    }
    activity.courseToCome =
        nowPlaying.source == MediaCenter::Kodi && !paused && !(activity.startMs && activity.endMs);
    // Discord fetches the picture itself, so it can only be one that the internet serves: Kodi's
    // own when it is there, else the Cover Art Archive's for the release, or its group.
    for (std::string address :
         {publicImageAddress(nowPlaying.art),
          coverArtArchiveAddress(nowPlaying.musicBrainz.release, false),
          coverArtArchiveAddress(nowPlaying.musicBrainz.releaseGroup, true)}) {
        if (!address.empty()) {
            showDiscordCover(activity, std::move(address), nowPlaying.album);
            break;
        }
    }
    if (choices.links)
        activity.buttons = discordButtons(nowPlaying);
    return activity;
}

void showDiscordCover(DiscordActivity &activity, std::string address, std::string_view album)
{
    activity.largeImage = std::move(address);
    if (!album.empty())
        activity.largeText = discordLine(album);
}

bool sameItemOnDiscord(const std::optional<DiscordActivity> &a,
                       const std::optional<DiscordActivity> &b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->type == b->type && a->item == b->item && a->details == b->details;
}

bool sameOnDiscord(const std::optional<DiscordActivity> &a, const std::optional<DiscordActivity> &b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    const auto near = [](const std::optional<std::int64_t> &x,
                         const std::optional<std::int64_t> &y) {
        return x.has_value() == y.has_value() && (!x || std::llabs(*x - *y) < kSameBarMs);
    };
    return sameItemOnDiscord(a, b) && a->state == b->state && a->status == b->status &&
           a->largeImage == b->largeImage && a->largeText == b->largeText &&
           a->buttons == b->buttons && near(a->startMs, b->startMs) && near(a->endMs, b->endMs);
}

std::string setActivityCommand(const std::optional<DiscordActivity> &activity, long pid,
                               std::string_view nonce)
{
    Json args = {{"pid", pid}};
    if (activity) {
        Json shown = {{"type", int(activity->type)},
                      {"status_display_type", int(activity->status)}};
        if (!activity->details.empty())
            shown["details"] = activity->details;
        if (!activity->state.empty())
            shown["state"] = activity->state;
        if (activity->startMs) {
            shown["timestamps"]["start"] = *activity->startMs;
            if (activity->endMs)
                shown["timestamps"]["end"] = *activity->endMs;
        }
        if (!activity->largeImage.empty()) {
            shown["assets"]["large_image"] = activity->largeImage;
            if (!activity->largeText.empty())
                shown["assets"]["large_text"] = activity->largeText;
        }
        for (const DiscordButton &button : activity->buttons)
            shown["buttons"].push_back({{"label", button.label}, {"url", button.url}});
        args["activity"] = std::move(shown);
    }
    const Json command = {{"cmd", "SET_ACTIVITY"}, {"args", std::move(args)}, {"nonce", nonce}};
    return command.dump(-1, ' ', false, Json::error_handler_t::replace);
}
