// Fuzzed bytes from a client of the overlay, read as the server reads them, in pieces of any
// size, and answered. Whatever comes, the answer is one HTTP/1.1 response whose status fits
// what was read, and only a request for this computer's names is served.

#include "common/overlayrequest.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the size of the pieces the bytes arrive in.
    const size_t piece = data[0] % 64 + 1;
    const std::string_view input(reinterpret_cast<const char *>(data + 1), size - 1);

    OverlayRequestParser parser;
    limitOverlayRequest(parser);
    boost::system::error_code error;
    std::string pending;
    for (size_t at = 0; at < input.size() && !parser.is_done() && !error; at += piece) {
        pending.append(input.substr(at, piece));
        pending.erase(0, parser.put(boost::asio::buffer(pending), error));
        if (error == http::error::need_more)
            error = {};
    }
    if (!error && !parser.is_done())
        return 0; // the server waits for more, until its deadline

    const OverlayState state{"{\"state\":\"playing\"}", "/cover/7",
                             std::make_shared<const std::string>("\xff\xd8\xff picture")};
    const OverlayAddress address{"127.0.0.1", 4771};
    const OverlayReply reply =
        error ? answerUnreadableRequest(error) : answerOverlayRequest(parser.get(), address, state);
    const bool served = reply.status == http::status::ok;
    if (error && served)
        std::abort();
    if (served && !error) {
        const auto host = parser.get()[http::field::host];
        if (host != "127.0.0.1:4771" && !boost::beast::iequals(host, "localhost:4771") &&
            host != "[::1]:4771")
            std::abort();
    }
    if (pending.size() > kOverlayHeaderLimit + piece)
        std::abort();
    const std::string bytes = overlayReplyBytes(reply, state);
    if (!bytes.starts_with("HTTP/1.1 ") || bytes.find("\r\n\r\n") == std::string::npos)
        std::abort();
    return 0;
}
