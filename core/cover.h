#pragma once

#include "core/httpexchange.h"
#include "core/httprequest.h"
#include "core/nowplaying.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

// A picture larger than this is taken for no cover: covers are tens or hundreds of kilobytes.
inline constexpr std::size_t kCoverCap = 10 * 1024 * 1024;

// Kodi plays on this computer: the paths it names are ours to read.
struct CoverOnThisComputer
{
};

// Kodi is asked through its web server, which serves the pictures it names.
struct CoverFromKodiWebServer
{
    HttpTarget webServer; // host, port and credentials; the path is the picture's own
    ExchangeLimits limits;
    const Wakeup *wakeup = nullptr; // ends the download at once when raised
};

// Where the picture of what plays can be found; none for XBMC, which serves no pictures.
using CoverSource = std::variant<std::monostate, CoverOnThisComputer, CoverFromKodiWebServer>;

// A picture on this computer, as Kodi names it.
struct LocalPicture
{
    enum class Kind
    {
        File,      // a picture file
        EmbeddedIn // the picture embedded in a music file
    };
    Kind kind = Kind::File;
    std::string path; // UTF-8, as Kodi wrote it

    bool operator==(const LocalPicture &) const = default;
};

// What a name of Kodi's such as "image://%2fmusic%2fcover.jpg/" or
// "image://music@%2fmusic%2fsong.flac/" points at; none for a name that is not an absolute path
// of this system (a URL, a path of Kodi's own such as special://, a picture Kodi makes of a
// video).
std::optional<LocalPicture> localPictureOf(std::string_view art);

// The GET that asks Kodi's web server for the picture it names `art`.
std::string coverRequestBytes(const HttpTarget &webServer, std::string_view art);

// The picture of what plays, exactly as found, or null. It may block for as long as the
// source's limits allow. On this computer, in order: the picture embedded in the playing file,
// the picture file Kodi names, then cover.jpg, folder.jpg or front.jpg beside the playing file.
// From Kodi's web server: the picture it names, which it serves re-encoded; none when it
// answers anything but the picture.
std::shared_ptr<const std::string> findCover(const NowPlaying &playing, const CoverSource &source);

// Finds each item's picture once: while the same item plays (the same file and the same picture
// name, from the same kind of source), the picture found first is handed back.
class CoverFinder
{
public:
    using Find =
        std::function<std::shared_ptr<const std::string>(const NowPlaying &, const CoverSource &)>;

    explicit CoverFinder(Find find = findCover) : m_find(std::move(find)) {}

    std::shared_ptr<const std::string> coverOf(const NowPlaying &playing,
                                               const CoverSource &source);

private:
    Find m_find;
    std::optional<std::tuple<std::string, std::string, std::size_t>> m_item;
    std::shared_ptr<const std::string> m_cover;
};
