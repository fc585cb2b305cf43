// Fuzzed host and port texts through the URL rules to the request bytes. Whatever the user
// types, the request is a GET of a path with the fixed headers, ended by an empty line.

#include "nowplaying/httprequest.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The host and port texts are separated by the input's first newline, if any.
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\n');
    const QByteArrayView host = split >= 0 ? input.first(split) : input;
    const QByteArrayView port = split >= 0 ? input.sliced(split + 1) : QByteArrayView();

    for (const QByteArray &url : {currentlyPlayingUrl(host, port), input.toByteArray()}) {
        const std::optional<HttpTarget> target = parseUrl(url);
        if (!target)
            continue;
        if (target->host.isEmpty() || !target->uri.startsWith('/') ||
            (target->hasCredentials && !url.contains('@')))
            std::abort();

        const QByteArray request = requestBytes(*target);
        if (!request.startsWith("GET /") || !request.endsWith("\r\n\r\n") ||
            !request.contains("\r\nHost: ") ||
            !request.contains("\r\nUser-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"))
            std::abort();
    }
    return 0;
}
