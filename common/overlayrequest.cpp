/*
 * Answers one HTTP request for the overlay without touching a socket, keeping nothing between
 * calls. The parser is limited before it reads; a request that was read, or the error that stopped
 * the reading, then becomes an OverlayReply, and overlayReplyBytes turns that into wire bytes. The
 * Host check comes before method and path, so a refused request learns nothing about either.
 */
#include "common/overlayrequest.h"

#include <boost/beast/core/string.hpp>

#include <array>
#include <sstream>

namespace http = boost::beast::http;

namespace {

// A browser names the server it asks in the Host header: a page from elsewhere that has a name
// of its own point at this computer (DNS rebinding) still names that other host, and is refused.
bool hostAllowed(boost::beast::string_view host, const OverlayAddress &address)
{
    // The port is part of every accepted name: with port 4771, "LOCALHOST:4771" passes, while
    // "localhost" alone or a missing Host header is refused.
    const std::string port = ":" + std::to_string(address.port);
    const std::array<std::string, 4> allowed = {address.hostText() + port, "localhost" + port,
                                                "127.0.0.1" + port, "[::1]" + port};
    for (const std::string &name : allowed) {
        if (boost::beast::iequals(host, name))
            return true;
    }
    return false;
}

OverlayReply plain(http::status status, std::string body)
{
    return {status, "text/plain; charset=utf-8", std::move(body) + "\n"};
}

std::string_view pictureType(const std::string &picture)
{
    // The type is judged by the leading bytes, as the state carries none; a picture too short for
    // either signature gets the general type.
    if (picture.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (picture.starts_with("\xff\xd8\xff"))
        return "image/jpeg";
    return "application/octet-stream";
}

} // namespace

void limitOverlayRequest(OverlayRequestParser &parser)
{
    parser.header_limit(kOverlayHeaderLimit);
    // A request that declares a body fails while being read and so ends in
    // answerUnreadableRequest.
    parser.body_limit(0);
}

OverlayReply answerOverlayRequest(const OverlayRequestParser::value_type &request,
                                  const OverlayAddress &address, const OverlayState &state)
{
    if (!hostAllowed(request[http::field::host], address)) {
        return plain(http::status::forbidden, "This overlay answers only requests for " +
                                                  address.hostText() + ":" +
                                                  std::to_string(address.port) +
                                                  " or localhost, as a browser on this "
                                                  "computer names it.");
    }
    const bool head = request.method() == http::verb::head;
    if (!head && request.method() != http::verb::get)
        return plain(http::status::method_not_allowed, "Only GET and HEAD.");

    // The target is compared whole, query included, so "/events?x=1" is not found.
    const boost::beast::string_view target = request.target();
    OverlayReply reply;
    if (target == "/") {
        reply = {http::status::ok, "text/html; charset=utf-8", std::string(kOverlayPage)};
    } else if (target == "/now-playing.json") {
        reply = {http::status::ok, "application/json", state.json + "\n"};
    } else if (target == "/events") {
        // The body stays empty because overlayReplyBytes writes the first event from the state it
        // is given.
        reply = {http::status::ok, "text/event-stream", {}, false, true};
    } else if (!state.coverPath.empty() && target == boost::beast::string_view(state.coverPath)) {
        // Only coverPath is tested before cover is dereferenced, so a state with a path must also
        // hold a picture.
        reply = {http::status::ok, std::string(pictureType(*state.cover)), *state.cover, true};
    } else {
        reply = plain(http::status::not_found, "Nothing here.");
    }
    reply.headOnly = head;
    return reply;
}

OverlayReply answerUnreadableRequest(boost::system::error_code error)
{
    if (error == http::error::header_limit)
        return plain(http::status::request_header_fields_too_large,
                     "The request line and headers may take 8 KiB.");
    return plain(http::status::bad_request, "Not a request this server reads.");
}

std::string overlayReplyBytes(const OverlayReply &reply, const OverlayState &state)
{
    // The 11 means HTTP/1.1. The empty body type serves to write the headers and their closing
    // blank line; the body is appended by hand.
    http::response<http::empty_body> response{reply.status, 11};
    response.set(http::field::server, "Quillcast");
    response.set(http::field::content_type, reply.contentType);
    response.set("X-Content-Type-Options", "nosniff");
    if (reply.events && !reply.headOnly) {
        // No length: the stream ends when the connection does.
        response.set(http::field::cache_control, "no-store");
        std::ostringstream bytes;
        bytes << response.base();
        // A browser that loses the stream tries again after a second, not its default three.
        return bytes.str() + "retry: 1000\n\n" + overlayEvent(state);
    }
    // Each picture has a path of its own, so its bytes never change.
    response.set(http::field::cache_control,
                 reply.cacheable ? "public, max-age=31536000, immutable" : "no-store");
    response.set(http::field::connection, "close");
    // HEAD reports the length that GET would send, which is why the body is built even when it is
    // dropped.
    response.content_length(reply.body.size());
    std::ostringstream bytes;
    bytes << response.base();
    return reply.headOnly ? bytes.str() : bytes.str() + reply.body;
}

std::string overlayEvent(const OverlayState &state)
{
    // The blank line ends the event; a raw line break inside the JSON would cut its data field
    // short.
    return "data: " + state.json + "\n\n";
}
