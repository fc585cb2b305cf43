#include "core/kodirpc.h"

#include "core/replytext.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Json = nlohmann::json;

constexpr std::string_view kJsonRpcPath = "/jsonrpc";

// One batch, so that the paused state, the position, the volume and the items' kinds and ids
// cost no request of their own.
// Kodi answers every label, an empty text for what the playing item lacks. The position is asked
// of both the music and the video player, since which one plays is known only from the answer:
// Kodi answers the one that does not play with an error.
constexpr std::string_view kRequestBody =
    R"([{"jsonrpc":"2.0","id":1,"method":"XBMC.GetInfoLabels","params":{"labels":[)"
    R"("MusicPlayer.Title","MusicPlayer.Artist","VideoPlayer.Title","VideoPlayer.TVShowTitle",)"
    R"("VideoPlayer.Season","VideoPlayer.Episode","VideoPlayer.Artist","Player.Filename",)"
    R"("Player.Filenameandpath","MusicPlayer.Album","MusicPlayer.Cover"]}},)"
    R"({"jsonrpc":"2.0","id":2,"method":"XBMC.GetInfoBooleans","params":{"booleans":[)"
    R"("Player.Paused","Player.IsInternetStream"]}},)"
    R"({"jsonrpc":"2.0","id":3,"method":"Player.GetProperties","params":{"playerid":0,)"
    R"("properties":["time","totaltime","speed"]}},)"
    R"({"jsonrpc":"2.0","id":4,"method":"Player.GetProperties","params":{"playerid":1,)"
    R"("properties":["time","totaltime","speed"]}},)"
    R"({"jsonrpc":"2.0","id":5,"method":"Player.GetItem","params":{"playerid":0,)"
    R"("properties":["albumid","musicbrainzalbumid","musicbrainzreleasegroupid","year"]}},)"
    R"({"jsonrpc":"2.0","id":7,"method":"Player.GetItem","params":{"playerid":1,)"
    R"("properties":["uniqueid","year"]}},)"
    R"({"jsonrpc":"2.0","id":8,"method":"Application.GetProperties","params":{)"
    R"("properties":["volume"]}}])";
constexpr int kLabelsId = 1;
constexpr int kBooleansId = 2;
constexpr int kMusicPositionId = 3;
constexpr int kVideoPositionId = 4;
constexpr int kSongId = 5;
constexpr int kAlbumId = 6;
constexpr int kVideoId = 7;
constexpr int kVolumeId = 8;
// The players those positions are asked of.
constexpr int kMusicPlayer = 0;
constexpr int kVideoPlayer = 1;

// Kodi joins the artists of one item with this, unless its advanced settings say otherwise.
constexpr std::string_view kKodiItemSeparator = " / ";

struct KodiLabels
{
    std::string musicTitle;
    std::string musicArtist;
    std::string videoTitle;
    std::string showTitle;
    std::string season;
    std::string episode;
    std::string videoArtist;
    std::string fileName;
    std::string path;
    std::string musicAlbum;
    std::string musicCover;
    bool paused = false;
    bool internetStream = false;
};

// What Player.GetItem told of the song that the music player plays.
struct KodiSong
{
    MusicBrainzIds ids;
    long long album = 0; // in the music library; 0 or less for a song out of it
    std::optional<int> year;
};

// What Player.GetItem told of the item that the video player plays.
struct KodiVideo
{
    std::string type; // "movie", "episode", "musicvideo", "channel", "unknown"...
    VideoIds ids;
    std::optional<int> year;
};

// Each id is a string where Kodi sent it; anything else reads as no id.
MusicBrainzIds idsOf(const Json &item)
{
    const auto text = [&](const char *name) {
        const auto value = item.find(name);
        return value != item.end() && value->is_string() ? value->get<std::string>()
                                                         : std::string();
    };
    return {text("musicbrainzalbumid"), text("musicbrainzreleasegroupid")};
}

// {"item":{...}}, as Player.GetItem and AudioLibrary.GetAlbumDetails ("albumdetails") answer.
const Json *itemIn(const Json &result, const char *name)
{
    if (!result.is_object())
        return nullptr;
    const auto item = result.find(name);
    return item != result.end() && item->is_object() ? &*item : nullptr;
}

// Kodi tells 0 for a year it does not know.
std::optional<int> yearOf(const Json &item)
{
    const auto year = item.find("year");
    if (year == item.end() || !year->is_number_integer())
        return std::nullopt;
    const long long number = year->get<long long>();
    return number > 0 && number <= 9999 ? std::optional<int>(int(number)) : std::nullopt;
}

std::optional<KodiSong> readSong(const Json &result)
{
    const Json *item = itemIn(result, "item");
    if (!item)
        return std::nullopt;
    KodiSong song{idsOf(*item), 0, std::nullopt};
    if (const auto album = item->find("albumid");
        album != item->end() && album->is_number_integer())
        song.album = album->get<long long>();
    song.year = yearOf(*item);
    return song;
}

std::optional<KodiVideo> readVideo(const Json &result)
{
    const Json *item = itemIn(result, "item");
    if (!item)
        return std::nullopt;
    KodiVideo video;
    if (const auto type = item->find("type"); type != item->end() && type->is_string())
        video.type = type->get<std::string>();
    if (const auto ids = item->find("uniqueid"); ids != item->end() && ids->is_object()) {
        const auto text = [&](const char *name) {
            const auto value = ids->find(name);
            return value != ids->end() && value->is_string() ? value->get<std::string>()
                                                             : std::string();
        };
        video.ids = {text("imdb"), text("tmdb")};
    }
    video.year = yearOf(*item);
    return video;
}

// What Player.GetProperties told of the player that plays.
struct KodiPosition
{
    std::chrono::milliseconds time{0};
    std::chrono::milliseconds totalTime{0};
    double speed = 0;
};

// Control characters in what the user typed would break the line of a report.
std::string oneLine(std::string text)
{
    for (char &c : text) {
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f')
            c = '?';
    }
    return text;
}

// The host as a person types it, an IPv6 literal in brackets.
std::string hostAsTyped(const HttpTarget &target)
{
    return oneLine(target.ipv6Literal ? '[' + target.host + ']' : target.host);
}

// "Kodi at host:port", without the credentials.
std::string kodiAt(const HttpTarget &target)
{
    return "Kodi at " + hostAsTyped(target) + ':' + oneLine(target.port);
}

std::string exchangeProblem(ExchangeStatus status, const HttpTarget &target)
{
    switch (status) {
    case ExchangeStatus::HostNotFound:
        return kodiAt(target) + " cannot be asked: no host of that name was found";
    case ExchangeStatus::Refused:
        return kodiAt(target) +
               " refused the connection: in Kodi, Settings, Services, Control, turn on \"Allow "
               "remote control via HTTP\", and check that the port is the one shown there";
    case ExchangeStatus::ConnectTimedOut:
        return kodiAt(target) + " did not take the connection in time";
    case ExchangeStatus::Silent:
        return kodiAt(target) + " stopped answering before its reply was complete";
    case ExchangeStatus::Broken:
        return kodiAt(target) + " sent a reply that is cut short, not HTTP, or too large";
    case ExchangeStatus::Overran:
        return kodiAt(target) + " did not finish its reply in time";
    case ExchangeStatus::Interrupted:
        return kodiAt(target) + " was not asked to the end";
    case ExchangeStatus::EncryptedScheme:
    case ExchangeStatus::Ok:
        break;
    }
    return kodiAt(target) + " cannot be asked over https; its web server speaks plain http";
}

// A text from the wire, fit for one line of a report: printable ASCII only, short, and without
// the password, which a peer could echo back.
std::string printable(std::string text, std::string_view password)
{
    if (!password.empty()) {
        for (std::size_t at = text.find(password); at != std::string::npos;
             at = text.find(password, at))
            text.replace(at, password.size(), "***");
    }
    constexpr std::size_t kLongest = 100;
    std::string shown;
    for (const char c : std::string_view(text).substr(0, kLongest))
        shown.push_back(c >= ' ' && c <= '~' ? c : '?');
    if (text.size() > kLongest)
        shown.append("...");
    return shown;
}

std::string errorProblem(const Json &error, const std::string &kodi, std::string_view password)
{
    std::string problem = kodi + " answered with a JSON-RPC error";
    if (!error.is_object())
        return problem;
    if (const auto code = error.find("code"); code != error.end() && code->is_number_integer())
        problem.append(1, ' ').append(std::to_string(code->get<long long>()));
    if (const auto message = error.find("message"); message != error.end() && message->is_string())
        problem.append(": ").append(printable(message->get<std::string>(), password));
    return problem;
}

// Each name must be a string where Kodi sent it; a name it left out reads as empty. A Kodi
// that is shutting down answers null: it knows of nothing playing any more.
bool readLabels(const Json &result, KodiLabels &labels)
{
    if (result.is_null())
        return true;
    if (!result.is_object())
        return false;
    static constexpr struct
    {
        const char *name;
        std::string KodiLabels::*field;
    } kLabels[] = {
        {"MusicPlayer.Title", &KodiLabels::musicTitle},
        {"MusicPlayer.Artist", &KodiLabels::musicArtist},
        {"VideoPlayer.Title", &KodiLabels::videoTitle},
        {"VideoPlayer.TVShowTitle", &KodiLabels::showTitle},
        {"VideoPlayer.Season", &KodiLabels::season},
        {"VideoPlayer.Episode", &KodiLabels::episode},
        {"VideoPlayer.Artist", &KodiLabels::videoArtist},
        {"Player.Filename", &KodiLabels::fileName},
        {"Player.Filenameandpath", &KodiLabels::path},
        {"MusicPlayer.Album", &KodiLabels::musicAlbum},
        {"MusicPlayer.Cover", &KodiLabels::musicCover},
    };
    for (const auto &[name, field] : kLabels) {
        const auto value = result.find(name);
        if (value == result.end())
            continue;
        if (!value->is_string())
            return false;
        labels.*field = value->get<std::string>();
    }
    return true;
}

bool readBooleans(const Json &result, KodiLabels &labels)
{
    if (result.is_null())
        return true;
    if (!result.is_object())
        return false;
    static constexpr struct
    {
        const char *name;
        bool KodiLabels::*field;
    } kBooleans[] = {
        {"Player.Paused", &KodiLabels::paused},
        {"Player.IsInternetStream", &KodiLabels::internetStream},
    };
    for (const auto &[name, field] : kBooleans) {
        const auto value = result.find(name);
        if (value == result.end())
            continue;
        if (!value->is_boolean())
            return false;
        labels.*field = value->get<bool>();
    }
    return true;
}

// Kodi's time: {"hours":h,"minutes":m,"seconds":s,"milliseconds":ms}, each a whole number.
// Kodi 20.1 tells a time a little before the start (milliseconds -141) as a song begins: that
// is the start.
std::optional<std::chrono::milliseconds> readTime(const Json &result, const char *name)
{
    const auto time = result.find(name);
    if (time == result.end() || !time->is_object())
        return std::nullopt;
    static constexpr struct
    {
        const char *name;
        long long milliseconds;
        long long largest; // keeps the sum far from overflowing
    } kParts[] = {
        {"hours", 3'600'000, 1'000'000},
        {"minutes", 60'000, 59},
        {"seconds", 1'000, 59},
        {"milliseconds", 1, 999},
    };
    long long total = 0;
    for (const auto &[part, milliseconds, largest] : kParts) {
        const auto value = time->find(part);
        if (value == time->end() || !value->is_number_integer())
            return std::nullopt;
        const long long count = value->get<long long>();
        if (count < -largest || count > largest)
            return std::nullopt;
        total += count * milliseconds;
    }
    return std::chrono::milliseconds(std::max(total, 0LL));
}

// Application.GetProperties' volume: a whole number from 0 to 100.
std::optional<int> readVolume(const Json &result)
{
    const auto volume = result.is_object() ? result.find("volume") : result.end();
    if (volume == result.end() || !volume->is_number_integer())
        return std::nullopt;
    const long long percent = volume->get<long long>();
    return percent >= 0 && percent <= 100 ? std::optional<int>(int(percent)) : std::nullopt;
}

std::optional<KodiPosition> readPosition(const Json &result)
{
    if (!result.is_object())
        return std::nullopt;
    const std::optional<std::chrono::milliseconds> time = readTime(result, "time");
    const std::optional<std::chrono::milliseconds> totalTime = readTime(result, "totaltime");
    const auto speed = result.find("speed");
    if (!time || !totalTime || speed == result.end() || !speed->is_number())
        return std::nullopt;
    return KodiPosition{*time, *totalTime, speed->get<double>()};
}

// Kodi answered, but with anything but a result: nothing is known to play.
KodiReading refusal(std::string problem)
{
    return {NowPlaying{}, std::move(problem)};
}

std::vector<std::string> artistsOf(std::string_view kodiArtists)
{
    std::vector<std::string> artists;
    while (!kodiArtists.empty()) {
        const std::size_t separator = kodiArtists.find(kKodiItemSeparator);
        if (const std::string_view artist = kodiArtists.substr(0, separator); !artist.empty())
            artists.emplace_back(artist);
        if (separator == std::string_view::npos)
            break;
        kodiArtists.remove_prefix(separator + kKodiItemSeparator.size());
    }
    return artists;
}

// When the item has no picture of its own, Kodi names its skin's stand-in, a bare file name such
// as "DefaultAlbumCover.png"; a picture of the item has a folder or a scheme.
std::string artOf(const std::string &musicCover)
{
    return musicCover.find_first_of("/\\:") == std::string::npos ? std::string() : musicCover;
}

bool allDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A number as Kodi's label tells it; none for an empty label or anything but digits.
std::optional<int> numberOf(const std::string &label)
{
    if (!allDigits(label) || label.size() > 6)
        return std::nullopt;
    return std::stoi(label);
}

// " S01E03", or nothing when Kodi does not number the episode.
std::string episodeNumber(const std::string &season, const std::string &episode)
{
    if (!allDigits(season) || !allDigits(episode))
        return {};
    const auto twoDigits = [](const std::string &number) {
        return number.size() < 2 ? '0' + number : number;
    };
    return " S" + twoDigits(season) + 'E' + twoDigits(episode);
}

// Only the video player's item tells the kind of a video: Kodi names films and episodes of its
// library so; anything else, such as a file played by its path, is "unknown".
ItemKind videoKindOf(const std::optional<KodiVideo> &video)
{
    if (video && video->type == "movie")
        return ItemKind::Film;
    if (video && video->type == "episode")
        return ItemKind::Episode;
    return ItemKind::OtherVideo;
}

// `musicPlayer`: the music player told its position, and nothing told of a video.
NowPlaying nowPlayingOf(const KodiLabels &labels, const std::optional<KodiVideo> &video,
                        bool musicPlayer)
{
    // Kodi clears the labels of the other kind of player, so the music title or artist tells
    // what plays; a song without either is known by the player.
    const bool music = !labels.musicTitle.empty() || !labels.musicArtist.empty() || musicPlayer;
    std::vector<std::string> artists;
    ReplyFields fields;
    fields.fileName = labels.fileName.empty() ? labels.path : labels.fileName;
    if (music) {
        fields.title = labels.musicTitle;
        artists = artistsOf(labels.musicArtist);
    } else {
        fields.title = labels.videoTitle;
        // An episode is known by its show: "Show S01E03 - Episode title".
        artists =
            labels.showTitle.empty()
                ? artistsOf(labels.videoArtist)
                : std::vector{labels.showTitle + episodeNumber(labels.season, labels.episode)};
    }
    // Kodi falls back on the whole file name when it knows no title; the bare name reads better.
    if (fields.title == labels.fileName)
        fields.title.clear();
    fields.artist = joinedArtists(artists);

    NowPlaying playing;
    if (fields.title.empty() && fields.artist.empty() && fields.fileName.empty())
        return playing; // nothing plays
    playing.text = nowPlayingText(fields);
    playing.title = fields.title;
    playing.artists = std::move(artists);
    playing.file = labels.path;
    if (music) {
        playing.album = labels.musicAlbum;
        playing.art = artOf(labels.musicCover);
        playing.kind = ItemKind::Song;
    } else {
        playing.kind = videoKindOf(video);
        playing.show = labels.showTitle;
        playing.season = numberOf(labels.season);
        playing.episode = numberOf(labels.episode);
        if (video) {
            playing.videoIds = video->ids;
            playing.year = video->year;
        }
    }
    playing.playback = labels.paused ? Playback::Paused : Playback::Playing;
    playing.source = MediaCenter::Kodi;
    return playing;
}

} // namespace

std::optional<HttpTarget> kodiTarget(std::string_view host, std::string_view port)
{
    std::string url;
    url.append(host).append(1, ':').append(port).append(kJsonRpcPath);
    return parseUrl(url);
}

std::string kodiName(const HttpTarget &target)
{
    return kodiAt(target);
}

std::string_view kodiBatchRequest()
{
    return kRequestBody;
}

std::string kodiRequestBytes(const HttpTarget &target, std::string_view body)
{
    std::string request;
    request.reserve(256 + body.size());
    request.append("POST ").append(target.uri).append(" HTTP/1.0\r\n");
    request.append(hostAndAuthorizationLines(target));
    request.append("Content-Type: application/json\r\n");
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    request.append("\r\n").append(body);
    return request;
}

std::string kodiAlbumRequest(long long album)
{
    return R"([{"jsonrpc":"2.0","id":6,"method":"AudioLibrary.GetAlbumDetails","params":{)"
           R"("albumid":)" +
           std::to_string(album) +
           R"(,"properties":["musicbrainzalbumid","musicbrainzreleasegroupid"]}}])";
}

MusicBrainzIds readKodiAlbumAnswer(const Json &answer)
{
    if (!answer.is_array())
        return {};
    for (const Json &element : answer) {
        if (!element.is_object() || element.value("id", Json()) != kAlbumId)
            continue;
        if (const auto result = element.find("result"); result != element.end()) {
            if (const Json *album = itemIn(*result, "albumdetails"))
                return idsOf(*album);
        }
    }
    return {};
}

const MusicBrainzIds *KodiAlbums::known(const std::string &kodi, long long album) const
{
    return m_album && m_album->kodi == kodi && m_album->id == album ? &m_album->ids : nullptr;
}

void KodiAlbums::keep(std::string kodi, long long album, MusicBrainzIds ids)
{
    m_album = Album{std::move(kodi), album, std::move(ids)};
}

void takeAlbumIds(KodiReading &reading, const MusicBrainzIds &ids)
{
    reading.libraryAlbum.reset();
    if (reading.nowPlaying)
        reading.nowPlaying->musicBrainz = ids;
}

std::optional<std::string> kodiReplyProblem(const HttpReply &reply, const HttpTarget &target,
                                            Json &answer, bool &unreachable)
{
    if (!reply.ok()) {
        unreachable = reply.status == ExchangeStatus::HostNotFound ||
                      reply.status == ExchangeStatus::Refused ||
                      reply.status == ExchangeStatus::ConnectTimedOut;
        return exchangeProblem(reply.status, target);
    }

    // From here on Kodi did answer.
    if (reply.httpStatus == 401) {
        return target.hasCredentials
                   ? kodiAt(target) + " did not accept the user name and password typed "
                                      "before the host (user:password@host)"
                   : kodiAt(target) +
                         " asks for a user name and password: type them "
                         "before the host, as user:password@" +
                         hostAsTyped(target);
    }
    if (reply.httpStatus == 0)
        return kodiAt(target) + " sent a reply that is not HTTP";
    if (reply.httpStatus != 200) {
        return kodiAt(target) + " answered with HTTP status " + std::to_string(reply.httpStatus) +
               " instead of a JSON-RPC result";
    }
    answer = Json::parse(reply.body, nullptr, false);
    if (answer.is_discarded())
        return kodiAt(target) + " sent a reply that is not JSON";
    return std::nullopt;
}

KodiReading readKodiReply(const HttpReply &reply, const HttpTarget &target,
                          Progress::Clock::time_point readAt)
{
    Json answer;
    bool unreachable = false;
    if (std::optional<std::string> problem = kodiReplyProblem(reply, target, answer, unreachable)) {
        // An exchange that failed learns nothing; a Kodi that answered amiss plays nothing known.
        if (!reply.ok())
            return {std::nullopt, std::move(*problem), unreachable};
        return refusal(std::move(*problem));
    }
    return readKodiAnswer(answer, kodiAt(target), readAt, target.password);
}

KodiReading readKodiAnswer(const Json &answer, const std::string &kodi,
                           Progress::Clock::time_point readAt, std::string_view password)
{
    // A batch that fails as a whole gets one error object instead of the array.
    if (answer.is_object() && answer.contains("error"))
        return refusal(errorProblem(answer.at("error"), kodi, password));

    const std::string wrongShape = kodi + " sent JSON that is not the answer asked for";
    if (!answer.is_array())
        return refusal(wrongShape);
    KodiLabels labels;
    bool haveLabels = false;
    bool haveBooleans = false;
    std::optional<KodiPosition> musicPosition;
    std::optional<KodiPosition> videoPosition;
    std::optional<KodiSong> song;
    std::optional<KodiVideo> video;
    std::optional<int> volume;
    // Answers in a batch may come in any order: their ids tell them apart.
    for (const Json &element : answer) {
        if (!element.is_object())
            return refusal(wrongShape);
        const auto id = element.find("id");
        // The position of a player that does not play is an error, and a position that cannot be
        // read is only no position: neither hides what plays, nor does the song of a music
        // player that does not play.
        if (id != element.end() && (*id == kMusicPositionId || *id == kVideoPositionId)) {
            std::optional<KodiPosition> &position =
                *id == kMusicPositionId ? musicPosition : videoPosition;
            if (const auto result = element.find("result"); result != element.end() && !position)
                position = readPosition(*result);
            continue;
        }
        // Without the volume, what plays is known all the same.
        if (id != element.end() && *id == kVolumeId) {
            if (const auto result = element.find("result"); result != element.end() && !volume)
                volume = readVolume(*result);
            continue;
        }
        if (id != element.end() && *id == kSongId) {
            if (const auto result = element.find("result"); result != element.end() && !song)
                song = readSong(*result);
            continue;
        }
        if (id != element.end() && *id == kVideoId) {
            if (const auto result = element.find("result"); result != element.end() && !video)
                video = readVideo(*result);
            continue;
        }
        if (const auto error = element.find("error"); error != element.end())
            return refusal(errorProblem(*error, kodi, password));
        const auto result = element.find("result");
        if (id == element.end() || !id->is_number_integer() || result == element.end())
            return refusal(wrongShape);
        bool fits = false;
        if (*id == kLabelsId && !haveLabels)
            fits = haveLabels = readLabels(*result, labels);
        else if (*id == kBooleansId && !haveBooleans)
            fits = haveBooleans = readBooleans(*result, labels);
        if (!fits)
            return refusal(wrongShape);
    }
    if (!haveLabels || !haveBooleans)
        return refusal(wrongShape);
    // Kodi tells the position of a player that does not play only while neither plays.
    const bool musicPlayer =
        musicPosition && !videoPosition && labels.videoTitle.empty() && labels.showTitle.empty();
    KodiReading reading{nowPlayingOf(labels, video, musicPlayer), {}};
    reading.internetStream = labels.internetStream;
    reading.nowPlaying->volume = volume;
    if (song && reading.nowPlaying->kind == ItemKind::Song) {
        reading.nowPlaying->year = song->year;
        takeAlbumIds(reading, song->ids);
        if (song->ids == MusicBrainzIds{} && song->album > 0)
            reading.libraryAlbum = song->album;
    }
    const std::optional<KodiPosition> &position = musicPosition ? musicPosition : videoPosition;
    // Commands go to a player only while it plays or pauses an item.
    if ((musicPosition || videoPosition) && reading.nowPlaying->playback != Playback::Stopped)
        reading.player = musicPosition ? kMusicPlayer : kVideoPlayer;
    if (position && reading.nowPlaying->playback != Playback::Stopped) {
        // At the start Kodi 20.1 tells a time of 0 at speed 1 for some 2 s before the time
        // moves: it stands there until Kodi tells it moving.
        const double rate = position->time.count() == 0 ? 0 : position->speed;
        Progress progress{position->time, std::nullopt, rate, readAt};
        // A live stream has no end: Kodi says 0.
        if (position->totalTime.count() > 0)
            progress.duration = position->totalTime;
        reading.nowPlaying->progress = progress;
    }
    return reading;
}

KodiReading askKodi(std::string_view host, std::string_view port, const ExchangeLimits &limits,
                    KodiAlbums &albums, const Wakeup *wakeup)
{
    const std::optional<HttpTarget> target = kodiTarget(host, port);
    if (!target) {
        return {std::nullopt,
                "Kodi cannot be asked over https; its web server speaks plain http, so leave "
                "https:// out of the host"};
    }
    const HttpReply reply = httpExchange(*target, kodiRequestBytes(*target), limits, wakeup);
    KodiReading reading = readKodiReply(reply, *target, Progress::Clock::now());
    if (!reading.libraryAlbum)
        return reading;
    const std::string kodi = kodiAt(*target);
    if (!albums.known(kodi, *reading.libraryAlbum)) {
        const HttpReply albumReply = httpExchange(
            *target, kodiRequestBytes(*target, kodiAlbumRequest(*reading.libraryAlbum)), limits,
            wakeup);
        // A stop cut it short: the album is asked again. One that Kodi would not tell of has no
        // ids, and is not asked again while it plays.
        if (albumReply.status == ExchangeStatus::Interrupted)
            return reading;
        albums.keep(kodi, *reading.libraryAlbum,
                    albumReply.ok() && albumReply.httpStatus == 200
                        ? readKodiAlbumAnswer(Json::parse(albumReply.body, nullptr, false))
                        : MusicBrainzIds{});
    }
    takeAlbumIds(reading, *albums.known(kodi, *reading.libraryAlbum));
    return reading;
}
