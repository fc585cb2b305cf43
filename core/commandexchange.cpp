/*
 * Sends one player command to XBMC or to Kodi's web server and turns whatever comes of it into one
 * line for a person, where an empty string means success. Both functions run the same course:
 * build the request, stop early when there is none to send, make one blocking exchange within the
 * caller's limits, then judge the answer. Nothing is kept between calls, and a failed exchange is
 * not tried again.
 */
#include "core/commandexchange.h"

#include "core/httprequest.h"
#include "core/kodirpc.h"

#include <nlohmann/json.hpp>

namespace {

// How a command's exchange with XBMC failed, in one line for a person.
std::string xbmcExchangeProblem(ExchangeStatus status, const std::string &xbmc,
                                const std::string &text)
{
    switch (status) {
    case ExchangeStatus::HostNotFound:
        return xbmc + " cannot be sent " + text + ": no host of that name was found";
    case ExchangeStatus::Refused:
        return xbmc + " refused the connection for " + text +
               ": its web server must be on, at the port shown";
    // Three different time limits share one line: the connect, a single wait for data, and the
    // whole exchange.
    case ExchangeStatus::ConnectTimedOut:
    case ExchangeStatus::Silent:
    case ExchangeStatus::Overran:
        return xbmc + " did not answer " + text + " in time";
    case ExchangeStatus::Interrupted:
        return xbmc + " was not sent " + text + " to the end: polling stopped";
    case ExchangeStatus::EncryptedScheme:
        return xbmc + " cannot be sent " + text + " over https; its web server speaks plain http";
    // Broken covers a failed send and a reply beyond the cap too. Ok is listed only to complete
    // the switch, since callers come here after a failure.
    case ExchangeStatus::Broken:
    case ExchangeStatus::Ok:
        break;
    }
    return xbmc + " sent an answer to " + text + " that is cut short, not HTTP, or too large";
}

} // namespace

std::string commandXbmc(std::string_view host, std::string_view port, const PlayerCommand &command,
                        const NowPlaying &shown, const ExchangeLimits &limits, const Wakeup *wakeup)
{
    const std::string xbmc = xbmcName(host, port);
    const XbmcCommand asked = xbmcCommandOf(command, shown, xbmc);
    // Tested before a URL is built from the text. The failure handed back may itself be empty,
    // which tells the caller that there was nothing to do.
    if (asked.text.empty())
        return asked.failure;
    const std::optional<HttpTarget> target = parseUrl(xbmcCommandUrl(host, port, asked.text));
    // No connection is tried for an https host; the status is supplied here so that the wording
    // stays in one place.
    if (!target)
        return xbmcExchangeProblem(ExchangeStatus::EncryptedScheme, xbmc, asked.text);
    const HttpReply reply = httpExchange(*target, requestBytes(*target), limits, wakeup);
    // ok() speaks only of the transport: a complete reply with HTTP status 404 passes, and its
    // body is judged below.
    if (!reply.ok())
        return xbmcExchangeProblem(reply.status, xbmc, asked.text);
    return xbmcCommandFailure(reply.body, xbmc, asked.text);
}

std::string commandKodiWebServer(std::string_view host, std::string_view port,
                                 const PlayerCommand &command, std::optional<int> player,
                                 const ExchangeLimits &limits, const Wakeup *wakeup)
{
    const std::optional<HttpTarget> target = kodiTarget(host, port);
    if (!target)
        return "Kodi cannot be asked over https; its web server speaks plain http";
    const std::string kodi = kodiName(*target);
    // Over HTTP each request has an exchange of its own, whose answer needs no id of its own.
    const std::optional<std::string> request = kodiCommandRequest(command, player, 1);
    // Without a request nothing is sent, and the line returned names the control that was asked
    // for.
    if (!request)
        return kodiPlaysNothing(kodi, command.control);
    const HttpReply reply =
        httpExchange(*target, kodiRequestBytes(*target, *request), limits, wakeup);
    nlohmann::json answer;
    bool unreachable = false;
    // The answer is read only once this finds no problem with the reply.
    if (std::optional<std::string> problem = kodiReplyProblem(reply, *target, answer, unreachable))
        return *problem;
    return kodiCommandFailure(answer, kodi, command.control);
}
