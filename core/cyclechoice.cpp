#include "core/cyclechoice.h"

#include "core/httpexchange.h"
#include "core/intervals.h"
#include "core/kodirpc.h"

namespace {

// Why a Kodi typed as kodi:// cannot be reached at all, as its web server's exchange would tell.
std::string unreachableReason(ConnectError error, const HttpTarget &kodi)
{
    HttpReply unreachable;
    unreachable.status = error == ConnectError::HostNotFound ? ExchangeStatus::HostNotFound
                                                             : ExchangeStatus::ConnectTimedOut;
    // A reply that never came tells no position, so its moment does not matter.
    return readKodiReply(unreachable, kodi, {}).problem;
}

// After this computer's TCP interface refused: Kodi's web server if its window stands, once the
// refusals have lasted long enough to show that Kodi is not just starting or quitting.
CycleChoice afterLocalRefusal(const CycleSight &sight)
{
    const bool lastLinkFaulted = false; // a connect was tried
    if (sight.found != MediaCenter::Kodi)
        return {NothingPlays{}, {std::nullopt, lastLinkFaulted}};
    const PollClock::time_point since = sight.memory.refusedSince.value_or(sight.now);
    if (sight.now - since < kKodiTcpRefusalGrace)
        return {WaitForKodiTcp{}, {since, lastLinkFaulted}};
    return {AskKodiWebServer{std::string(sight.host), std::string(sight.port), false},
            {since, lastLinkFaulted}};
}

} // namespace

CycleChoice chooseCycle(const CycleSight &sight)
{
    const std::optional<std::string_view> typedKodi = directKodiHost(sight.host);
    // Whatever comes of a cycle that tries no connect: no refusal runs on.
    const KodiTcpMemory untried{std::nullopt, sight.memory.lastLinkFaulted};

    if (!typedKodi && sight.found == MediaCenter::Xbmc)
        return {AskXbmc{std::string(sight.host), std::string(sight.port)}, untried};

    std::vector<std::string> hosts = sight.tcp.localHosts;
    std::optional<HttpTarget> webServer;
    if (typedKodi) {
        webServer = kodiTarget(*typedKodi, sight.port);
        // https: the web server's exchange tells why Kodi cannot be asked so.
        if (!webServer)
            return {AskKodiWebServer{std::string(*typedKodi), std::string(sight.port), true},
                    untried};
        hosts = {webServer->host};
    }
    if (sight.following == hosts)
        return {KeepFollowing{}, untried};

    if (hosts.empty()) {
        if (sight.found == MediaCenter::Kodi)
            return {AskKodiWebServer{std::string(sight.host), std::string(sight.port), false},
                    untried};
        return {NothingPlays{}, untried};
    }

    if (!sight.tcpFailure) {
        return {FollowKodiTcp{hosts, sight.tcp.port, !sight.memory.lastLinkFaulted, webServer}, {}};
    }
    if (!typedKodi)
        return afterLocalRefusal(sight);
    // A Kodi asked as kodi:// that cannot be reached at all is not asked a second time.
    if (*sight.tcpFailure != ConnectError::Refused)
        return {NothingPlays{unreachableReason(*sight.tcpFailure, *webServer)}, {}};
    return {AskKodiWebServer{std::string(*typedKodi), std::string(sight.port), true}, {}};
}
