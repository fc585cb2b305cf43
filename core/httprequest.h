#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where one request goes, read from the URL text that the host and port settings make.
struct HttpTarget
{
    std::string host; // without the brackets of an IPv6 literal
    std::string port; // the service exactly as typed: name resolution gives it its meaning
    std::string uri;
    bool ipv6Literal = false;
    bool hasCredentials = false;
    std::string user;
    std::string password;

    bool operator==(const HttpTarget &) const = default;
};

// A host text that begins with "kodi://", in any letter case, asks Kodi at that address directly,
// also when its window is on no desktop here: what follows is the host text proper, read by the
// same rules as any other. No value for any other host text.
std::optional<std::string_view> directKodiHost(std::string_view hostText);

std::string currentlyPlayingUrl(std::string_view host, std::string_view port);

// No value when the URL names a scheme that needs encryption, which we cannot speak.
std::optional<HttpTarget> parseUrl(std::string_view url);

// "Host: ..." and, with credentials, "Authorization: Basic ...", each ending in CR LF.
std::string hostAndAuthorizationLines(const HttpTarget &target);

// The GET that asks XBMC what plays.
std::string requestBytes(const HttpTarget &target);

std::string base64(std::string_view bytes);

// %xx becomes the byte it names; a "%" not followed by two hex digits stays as it is, as Kodi
// and browsers read it.
std::string percentDecoded(std::string_view text);
