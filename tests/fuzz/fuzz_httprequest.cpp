// Fuzzed host and port texts through the URL rules to the request bytes. Whatever the user
// types, the request is a GET of a path with the fixed headers, ended by an empty line.

#include "core/httprequest.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The host and port texts are separated by the input's first newline, if any.
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t split = input.find('\n');
    const std::string_view host = split != std::string_view::npos ? input.substr(0, split) : input;
    const std::string_view port =
        split != std::string_view::npos ? input.substr(split + 1) : std::string_view();

    for (const std::string &url : {currentlyPlayingUrl(host, port), std::string(input)}) {
        const std::optional<HttpTarget> target = parseUrl(url);
        if (!target)
            continue;
        if (target->host.empty() || !target->uri.starts_with('/') ||
            (target->hasCredentials && url.find('@') == std::string::npos))
            std::abort();

        const std::string request = requestBytes(*target);
        if (!request.starts_with("GET /") || !request.ends_with("\r\n\r\n") ||
            request.find("\r\nHost: ") == std::string::npos ||
            request.find("\r\nUser-Agent: Mozilla/4.0 (compatible; Synapse)\r\n") ==
                std::string::npos)
            std::abort();
    }
    return 0;
}
