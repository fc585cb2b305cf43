#include "core/httprequest.h"

#include <algorithm>

namespace {

constexpr std::string_view kCurrentlyPlayingPath = "/xbmcCmds/xbmcHttp?command=getcurrentlyplaying";
constexpr std::string_view kDefaultPort = "80";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool equalsCaseless(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

std::optional<std::string_view> directKodiHost(std::string_view hostText)
{
    constexpr std::string_view kPrefix = "kodi://";
    if (!equalsCaseless(hostText.substr(0, kPrefix.size()), kPrefix))
        return std::nullopt;
    return hostText.substr(kPrefix.size());
}

std::string currentlyPlayingUrl(std::string_view host, std::string_view port)
{
    std::string url;
    url.reserve(host.size() + 1 + port.size() + kCurrentlyPlayingPath.size());
    url.append(host).append(1, ':').append(port).append(kCurrentlyPlayingPath);
    return url;
}

std::optional<HttpTarget> parseUrl(std::string_view url)
{
    if (const std::size_t schemeEnd = url.find("://"); schemeEnd != std::string_view::npos) {
        if (equalsCaseless(url.substr(0, schemeEnd), "https"))
            return std::nullopt;
        url.remove_prefix(schemeEnd + 3);
    }

    HttpTarget target;
    const std::size_t pathStart = url.find('/');
    std::string_view authority = url.substr(0, pathStart);
    target.uri = pathStart != std::string_view::npos ? std::string(url.substr(pathStart)) : "/";

    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        target.hasCredentials = true;
        target.user = percentDecoded(userInfo.substr(0, colon));
        if (colon != std::string_view::npos)
            target.password = percentDecoded(userInfo.substr(colon + 1));
        authority.remove_prefix(at + 1);
    }

    target.port = kDefaultPort;
    const std::size_t bracketEnd =
        authority.starts_with('[') ? authority.find(']') : std::string_view::npos;
    if (bracketEnd != std::string_view::npos) {
        target.ipv6Literal = true;
        target.host = authority.substr(1, bracketEnd - 1);
        const std::string_view rest = authority.substr(bracketEnd + 1);
        if (rest.starts_with(':'))
            target.port = rest.substr(1);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        target.host = authority.substr(0, colon);
        target.port = authority.substr(colon + 1);
    } else {
        target.host = authority;
    }
    if (target.host.empty())
        target.host = "localhost";
    return target;
}

std::string hostAndAuthorizationLines(const HttpTarget &target)
{
    std::string lines = "Host: ";
    if (target.ipv6Literal)
        lines.append(1, '[').append(target.host).append(1, ']');
    else
        lines.append(target.host);
    if (target.port != kDefaultPort)
        lines.append(1, ':').append(target.port);
    lines.append("\r\n");
    if (target.hasCredentials) {
        lines.append("Authorization: Basic ")
            .append(base64(target.user + ':' + target.password))
            .append("\r\n");
    }
    return lines;
}

std::string requestBytes(const HttpTarget &target)
{
    std::string request;
    request.reserve(256);
    request.append("GET ").append(target.uri).append(" HTTP/1.0\r\n");
    request.append(hostAndAuthorizationLines(target));
    request.append("Keep-Alive: 300\r\n"
                   "Connection: keep-alive\r\n"
                   "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"
                   "\r\n");
    return request;
}

std::string base64(std::string_view bytes)
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        unsigned group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = (group << 8) | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j)
            encoded.push_back(j <= count ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=');
    }
    return encoded;
}
