#pragma once

#include "common/overlayaddress.h"

#include <boost/beast/http.hpp>

#include <memory>
#include <string>
#include <string_view>

// What the overlay serves at one moment: the JSON object of /now-playing.json and of each
// event, and the picture it names.
struct OverlayState
{
    std::string json;
    std::string coverPath; // "/cover/N", or empty when there is no picture
    std::shared_ptr<const std::string> cover;
};

// The reader of one request: its request line and headers may take 8 KiB in all, and it has
// no body.
using OverlayRequestParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;
inline constexpr std::size_t kOverlayHeaderLimit = 8 * 1024;
void limitOverlayRequest(OverlayRequestParser &parser);

// The answer to one request, before it is written.
struct OverlayReply
{
    boost::beast::http::status status = boost::beast::http::status::ok;
    std::string contentType;
    std::string body;
    bool cacheable = false;
    bool events = false;   // the start of a stream of events, which stays open
    bool headOnly = false; // the headers alone, as HEAD asks
};

// The answer to a request that was read whole.
OverlayReply answerOverlayRequest(const OverlayRequestParser::value_type &request,
                                  const OverlayAddress &address, const OverlayState &state);
// The answer to a request that could not be read: too long (431), or not HTTP (400).
OverlayReply answerUnreadableRequest(boost::system::error_code error);
// The reply as bytes for the wire; a stream of events gets its headers and the current state.
std::string overlayReplyBytes(const OverlayReply &reply, const OverlayState &state);
// One event: the object on one line.
std::string overlayEvent(const OverlayState &state);

// The overlay page, built into the program from common/overlay.html.
extern const std::string_view kOverlayPage;
