#pragma once

#include "core/httprequest.h"
#include "core/intervals.h"
#include "core/replyreader.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

struct ExchangeLimits
{
    // Resolution and connect together; none means the operating system decides.
    std::optional<std::chrono::milliseconds> connect;
    // Each wait for data from the peer.
    std::chrono::milliseconds wait = kReplyWaitLimit;
    // The whole exchange, from the start of the connect to the reply's last byte; none means
    // that only the limits above hold, so a peer that drips its reply may take its time.
    std::optional<std::chrono::milliseconds> whole;
    // The most bytes a reply may have, its status line and headers included.
    std::size_t replyCap = ReplyReader::kDefaultCap;
};

// How an exchange ended.
enum class ExchangeStatus
{
    Ok,
    EncryptedScheme, // the URL asks for https, which we cannot speak
    HostNotFound,
    Refused,
    ConnectTimedOut,
    Broken,      // sending failed, or the reply was cut short, malformed or beyond the cap
    Silent,      // the peer sent nothing for a whole wait
    Overran,     // the whole exchange took longer than its limit
    Interrupted, // the wakeup was raised: nobody wants the reply any more
};

struct HttpReply
{
    ExchangeStatus status = ExchangeStatus::Broken;
    int httpStatus = 0; // of the final status line; 0 when the reply had none
    std::string body;   // exactly as received; empty unless status is Ok

    bool ok() const { return status == ExchangeStatus::Ok; }
};

class Wakeup;

// One new connection, the request in one piece, the reply read to its end, then closed. A
// raised wakeup ends it at once.
HttpReply httpExchange(const HttpTarget &target, std::string_view request,
                       const ExchangeLimits &limits, const Wakeup *wakeup = nullptr);

// One GET of the URL text. On success `body` holds the reply body exactly as received; on
// failure (no such host, refused, cut short, silent too long, interrupted) it holds nothing.
bool httpGetBody(std::string_view url, std::string &body,
                 std::chrono::milliseconds waitLimit = kReplyWaitLimit,
                 const Wakeup *wakeup = nullptr);
