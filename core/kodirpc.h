#pragma once

#include "core/httpexchange.h"
#include "core/httprequest.h"
#include "core/nowplaying.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

// Where Kodi's JSON-RPC interface answers, read from the host and port texts by the same URL
// rules as XBMC's page; no value when the host asks for https.
std::optional<HttpTarget> kodiTarget(std::string_view host, std::string_view port);

// "Kodi at host:port", as a person typed them, without the credentials.
std::string kodiName(const HttpTarget &target);

// The JSON-RPC batch that asks Kodi for the info labels of what plays, whether it is paused,
// whether it comes from the internet, where the player is in it, and Kodi's volume. Kodi's web
// server and its TCP interface both take it and answer with one array.
std::string_view kodiBatchRequest();

// The one POST of `body`, by default that batch, to Kodi's web server. It asks for HTTP/1.0, so
// Kodi closes the connection after its reply.
std::string kodiRequestBytes(const HttpTarget &target, std::string_view body = kodiBatchRequest());

// A song of Kodi's music library comes without its MusicBrainz ids, which Kodi keeps with the
// song's album: the batch of one that asks the album `album` for them, answered with an array as
// the batch is.
std::string kodiAlbumRequest(long long album);
// The ids that Kodi's answer to that request tells; empty ones when it tells none.
MusicBrainzIds readKodiAlbumAnswer(const nlohmann::json &answer);

// Asks each album for its ids once, while its songs play: it keeps the last album's.
class KodiAlbums
{
public:
    // The ids of the album `album` of the Kodi named `kodi`, when they were kept.
    const MusicBrainzIds *known(const std::string &kodi, long long album) const;
    void keep(std::string kodi, long long album, MusicBrainzIds ids);

private:
    struct Album
    {
        std::string kodi;
        long long id = 0;
        MusicBrainzIds ids;
    };
    std::optional<Album> m_album;
};

// What one exchange with Kodi told.
struct KodiReading
{
    // What plays. None when the exchange failed, so that what stands should stay; the product
    // name when Kodi answered with anything but a result.
    std::optional<NowPlaying> nowPlaying;
    // Why nothing was learnt, in one line for a person; empty when Kodi answered. It names the
    // host and port, never the credentials.
    std::string problem;
    // No Kodi was there to ask: no host of that name, the connection refused, or the connect
    // never answered.
    bool unreachable = false;
    // What plays is a stream from the internet, such as a radio station, whose songs change
    // without Kodi saying so.
    bool internetStream = false;
    // The player that plays it (0 for music, 1 for video), which commands go to; none while
    // none plays.
    std::optional<int> player{};
    // The song's album in Kodi's music library, when the song itself named no MusicBrainz ids:
    // they are to be asked of the album (kodiAlbumRequest).
    std::optional<long long> libraryAlbum{};
};

// Gives the song of `reading` the ids of its album.
void takeAlbumIds(KodiReading &reading, const MusicBrainzIds &ids);

// What Kodi's answer to the batch tells, on either interface, once read as JSON, at `readAt`, the
// moment of its position. `kodi` names Kodi at the start of a reason ("Kodi at host:port");
// `password`, when one was typed, never shows in it.
KodiReading readKodiAnswer(const nlohmann::json &answer, const std::string &kodi,
                           Progress::Clock::time_point readAt, std::string_view password = {});

// Why the web server's reply to a POST holds no JSON-RPC answer, in one line for a person; none
// when it holds one, which is then read into `answer`. Sets `unreachable` when no Kodi was there.
std::optional<std::string> kodiReplyProblem(const HttpReply &reply, const HttpTarget &target,
                                            nlohmann::json &answer, bool &unreachable);

// What the web server's reply to the POST tells: its status, then its answer.
KodiReading readKodiReply(const HttpReply &reply, const HttpTarget &target,
                          Progress::Clock::time_point readAt);

// One exchange with Kodi at the host and port texts, and what it told; for a song of Kodi's
// library whose album is not among `albums`, a second one asks the album for its ids.
KodiReading askKodi(std::string_view host, std::string_view port, const ExchangeLimits &limits,
                    KodiAlbums &albums, const Wakeup *wakeup = nullptr);
