#include "core/cover.h"

#include "core/embeddedpicture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kImageScheme = "image://";
constexpr std::string_view kImagePath = "/image/";
// Beside the playing file, in this order: the names that rippers and Kodi's users give covers.
constexpr std::string_view kPicturesBeside[] = {"cover.jpg", "folder.jpg", "front.jpg"};

// Every byte but the unreserved ones of URLs escaped, so that the name reaches Kodi whole.
std::string percentEncoded(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0xF]);
        }
    }
    return encoded;
}

// The UTF-8 text as a path of this computer, when it is an absolute one here; a URL or a path
// of Kodi's own is none.
std::optional<fs::path> localPath(std::string_view utf8)
{
    try {
        fs::path path(std::u8string(utf8.begin(), utf8.end()));
        if (path.is_absolute())
            return path;
#ifdef _WIN32
        // A share, \\server\folder: not every standard library counts it as absolute.
        if (utf8.starts_with("\\\\") || utf8.starts_with("//"))
            return path;
#endif
    } catch (const std::exception &) {
        // Not UTF-8, so no path of this system's.
    }
    return std::nullopt;
}

std::optional<std::string> withinCap(std::optional<std::string> picture)
{
    if (picture && (picture->empty() || picture->size() > kCoverCap))
        return std::nullopt;
    return picture;
}

std::optional<std::string> pictureFile(const fs::path &path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kCoverCap || error)
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), {}};
    if (!file.good() && !file.eof())
        return std::nullopt;
    return withinCap(std::move(bytes));
}

std::optional<std::string> coverOnThisComputer(const NowPlaying &playing)
{
    const std::optional<fs::path> file = localPath(playing.file);
    if (file) {
        if (std::optional<std::string> picture = withinCap(embeddedPicture(*file)))
            return picture;
    }
    if (const std::optional<LocalPicture> named = localPictureOf(playing.art)) {
        const std::optional<fs::path> path = localPath(named->path);
        std::optional<std::string> picture;
        if (named->kind == LocalPicture::Kind::File)
            picture = pictureFile(*path);
        else if (path != file)
            picture = withinCap(embeddedPicture(*path));
        if (picture)
            return picture;
    }
    if (file) {
        for (const std::string_view name : kPicturesBeside) {
            if (std::optional<std::string> picture = pictureFile(file->parent_path() / name))
                return picture;
        }
    }
    return std::nullopt;
}

std::optional<std::string> coverFromKodi(std::string_view art, const CoverFromKodiWebServer &kodi)
{
    if (art.empty())
        return std::nullopt;
    ExchangeLimits limits = kodi.limits;
    limits.replyCap = kCoverCap;
    HttpReply reply =
        httpExchange(kodi.webServer, coverRequestBytes(kodi.webServer, art), limits, kodi.wakeup);
    // Kodi answers 404 for a picture it will not serve, such as one of a song outside its
    // media sources.
    if (!reply.ok() || reply.httpStatus != 200)
        return std::nullopt;
    return withinCap(std::move(reply.body));
}

} // namespace

std::optional<LocalPicture> localPictureOf(std::string_view art)
{
    // image://[kind@]<the path, percent-encoded>/[options]: the encoding leaves no "/" or "@"
    // of the path itself.
    if (!art.starts_with(kImageScheme))
        return std::nullopt;
    art.remove_prefix(kImageScheme.size());
    const std::size_t end = art.find('/');
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string_view wrapped = art.substr(0, end);
    LocalPicture picture;
    if (const std::size_t at = wrapped.find('@'); at != std::string_view::npos) {
        // Kodi's kinds of picture made from a file: only a song's is the file's own picture.
        if (wrapped.substr(0, at) != "music")
            return std::nullopt;
        picture.kind = LocalPicture::Kind::EmbeddedIn;
        wrapped.remove_prefix(at + 1);
    }
    picture.path = percentDecoded(wrapped);
    if (!localPath(picture.path))
        return std::nullopt;
    return picture;
}

std::string coverRequestBytes(const HttpTarget &webServer, std::string_view art)
{
    std::string request;
    request.append("GET ").append(kImagePath).append(percentEncoded(art)).append(" HTTP/1.0\r\n");
    request.append(hostAndAuthorizationLines(webServer));
    request.append("\r\n");
    return request;
}

std::shared_ptr<const std::string> findCover(const NowPlaying &playing, const CoverSource &source)
{
    std::optional<std::string> picture;
    if (std::holds_alternative<CoverOnThisComputer>(source))
        picture = coverOnThisComputer(playing);
    else if (const auto *kodi = std::get_if<CoverFromKodiWebServer>(&source))
        picture = coverFromKodi(playing.art, *kodi);
    if (!picture)
        return nullptr;
    return std::make_shared<const std::string>(std::move(*picture));
}

std::shared_ptr<const std::string> CoverFinder::coverOf(const NowPlaying &playing,
                                                        const CoverSource &source)
{
    auto item = std::make_tuple(playing.file, playing.art, source.index());
    if (m_item != item) {
        m_item = std::move(item);
        m_cover = m_find(playing, source);
    }
    return m_cover;
}
