/*
 * Sends one request over a connection opened for it and blocks until the reply is complete or
 * lost, telling failures through the reply's status. Two clocks run: limits.wait bounds each
 * silence, and limits.whole, when given, bounds everything from the connect on. httpGetBody wraps
 * this for callers that want just the body of a URL.
 */
#include "core/httpexchange.h"

#include "core/replyreader.h"
#include "core/tcpconnection.h"

#include <algorithm>

namespace {

ExchangeStatus statusOf(ConnectError error)
{
    switch (error) {
    case ConnectError::HostNotFound:
        return ExchangeStatus::HostNotFound;
    case ConnectError::TimedOut:
        return ExchangeStatus::ConnectTimedOut;
    case ConnectError::Interrupted:
        return ExchangeStatus::Interrupted;
    case ConnectError::Refused:
        break;
    }
    return ExchangeStatus::Refused;
}

} // namespace

HttpReply httpExchange(const HttpTarget &target, std::string_view request,
                       const ExchangeLimits &limits, const Wakeup *wakeup)
{
    using Clock = std::chrono::steady_clock;
    // Taken before connecting, so that the connect uses up part of the whole limit. Without a
    // whole limit the deadline is never consulted.
    const Clock::time_point deadline = Clock::now() + limits.whole.value_or(limits.wait);
    // The shorter limit wins: 5 s to connect within 3 s in all gives 3 s.
    std::optional<std::chrono::milliseconds> connectLimit = limits.connect;
    if (limits.whole)
        connectLimit = std::min(connectLimit.value_or(*limits.whole), *limits.whole);

    // Body and HTTP status are filled in only on completion, so a partial reply is never handed
    // back.
    HttpReply reply;
    const TcpConnection::Opened opened =
        TcpConnection::open(target.host, target.port, connectLimit, wakeup);
    if (!opened.connection) {
        reply.status = statusOf(opened.error);
        return reply;
    }
    if (!opened.connection->sendAll(request))
        return reply;

    ReplyReader reader(limits.replyCap);
    char buffer[16 * 1024];
    while (true) {
        // Checked before each receive, since a server that keeps trickling bytes would never
        // exceed the wait for a single one.
        if (limits.whole && Clock::now() >= deadline) {
            reply.status = ExchangeStatus::Overran;
            return reply;
        }
        std::chrono::milliseconds wait = limits.wait;
        if (limits.whole) {
            // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on zero; the max
            // covers a deadline that passes after the check above.
            wait = std::min(wait, std::max(std::chrono::milliseconds(0),
                                           std::chrono::ceil<std::chrono::milliseconds>(
                                               deadline - Clock::now())));
        }
        const std::ptrdiff_t received = opened.connection->receive(buffer, sizeof buffer, wait);
        if (received == TcpConnection::kInterrupted) {
            reply.status = ExchangeStatus::Interrupted;
            return reply;
        }
        // The wait may have been cut to fit the deadline, so a failure past it counts as
        // overrunning, not as silence.
        if (received < 0 && limits.whole && Clock::now() >= deadline) {
            reply.status = ExchangeStatus::Overran;
            return reply;
        }
        if (received < 0) {
            // Silent for the whole wait, or the connection broke: either way the reply is lost.
            reply.status = ExchangeStatus::Silent;
            return reply;
        }
        // Zero bytes means the other side closed, and the reader decides whether that completes
        // the reply.
        const ReplyReader::Progress progress =
            received > 0 ? reader.feed(std::string_view(buffer, std::size_t(received)))
                         : reader.finishAtClose();
        if (progress == ReplyReader::Progress::Failed)
            return reply;
        if (progress == ReplyReader::Progress::Complete) {
            reply.status = ExchangeStatus::Ok;
            reply.httpStatus = reader.status();
            reply.body = reader.body();
            return reply;
        }
    }
}

bool httpGetBody(std::string_view url, std::string &body, std::chrono::milliseconds waitLimit,
                 const Wakeup *wakeup)
{
    // Cleared first, so every failure leaves it empty; the URL must therefore not be a view into
    // this string.
    body.clear();
    const std::optional<HttpTarget> target = parseUrl(url);
    if (!target)
        return false;
    // With no whole limit, a server that keeps sending can take longer in total than waitLimit.
    HttpReply reply = httpExchange(*target, requestBytes(*target),
                                   {std::nullopt, waitLimit, std::nullopt}, wakeup);
    // The HTTP status is not examined here.
    if (!reply.ok())
        return false;
    body = std::move(reply.body);
    return true;
}
