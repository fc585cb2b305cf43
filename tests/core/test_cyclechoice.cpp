// What a cycle asks, chosen from what it sees: the probe's answer, the host and port texts, the
// link to Kodi's TCP interface and what the poller keeps of it, and the clock.

#include "printing.h"

#include "core/cyclechoice.h"

#include <doctest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string shown(const std::vector<std::string> &list)
{
    std::string text;
    for (const std::string &item : list)
        text += (text.empty() ? "" : ", ") + item;
    return '{' + text + '}';
}

std::string shown(const CycleAsk &ask)
{
    if (const auto *xbmc = std::get_if<AskXbmc>(&ask))
        return "AskXbmc{" + xbmc->host + ", " + xbmc->port + '}';
    if (const auto *follow = std::get_if<FollowKodiTcp>(&ask)) {
        return "FollowKodiTcp{" + shown(follow->hosts) + ", " + follow->port +
               (follow->announce ? ", announced" : ", quiet") +
               (follow->webServer
                    ? ", pictures from " + follow->webServer->host + ':' + follow->webServer->port +
                          follow->webServer->uri +
                          (follow->webServer->hasCredentials ? " as " + follow->webServer->user +
                                                                   ':' + follow->webServer->password
                                                             : "")
                    : "") +
               '}';
    }
    if (std::holds_alternative<KeepFollowing>(ask))
        return "KeepFollowing";
    if (const auto *kodi = std::get_if<AskKodiWebServer>(&ask)) {
        return "AskKodiWebServer{" + kodi->host + ", " + kodi->port +
               (kodi->unreachablePlaysNothing ? ", unreachable plays nothing" : "") + '}';
    }
    if (std::holds_alternative<WaitForKodiTcp>(ask))
        return "WaitForKodiTcp";
    return "NothingPlays{" + printing::quoted(std::get<NothingPlays>(ask).why) + '}';
}

const PollClock::time_point t0 = PollClock::time_point(100h);

std::string shown(const KodiTcpMemory &memory)
{
    std::string text = "{refused since ";
    text += memory.refusedSince ? "t0" + std::to_string((*memory.refusedSince - t0) / 1ms) + "ms"
                                : std::string("never");
    return text + (memory.lastLinkFaulted ? ", last link faulted}" : "}");
}

} // namespace

namespace doctest {
template <> struct StringMaker<CycleAsk>
{
    static String convert(const CycleAsk &ask) { return shown(ask).c_str(); }
};
template <> struct StringMaker<KodiTcpMemory>
{
    static String convert(const KodiTcpMemory &memory) { return shown(memory).c_str(); }
};
} // namespace doctest

TEST_CASE("what a cycle asks")
{
    const KodiTcpInterface here{"9090", {"127.0.0.1", "::1"}};
    const std::vector<std::string> localHosts{"127.0.0.1", "::1"};
    const KodiTcpInterface noInterface{"9090", {}};
    const HttpTarget htpc{"htpc", "8080", "/jsonrpc"};
    const KodiTcpMemory forgotten;
    const KodiTcpMemory faulted{std::nullopt, true};
    const auto refusedSince = [](PollClock::duration ago) {
        return KodiTcpMemory{t0 - ago, false};
    };

    const struct
    {
        const char *name;
        CycleSight sight;
        CycleAsk ask;
        KodiTcpMemory memory;
    } rows[] = {
        // XBMC first.
        {"XBMC's window asks XBMC's web server at the typed host and port",
         {.found = MediaCenter::Xbmc, .host = "htpc", .port = "8080", .tcp = here, .now = t0},
         AskXbmc{"htpc", "8080"},
         forgotten},
        {"XBMC's window comes before a Kodi followed on this computer",
         {.found = MediaCenter::Xbmc,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .following = localHosts,
          .now = t0},
         AskXbmc{"localhost", "80"},
         forgotten},
        {"XBMC's window keeps the fault of the last link in mind",
         {.found = MediaCenter::Xbmc,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .memory = faulted,
          .now = t0},
         AskXbmc{"localhost", "80"},
         faulted},

        // Then Kodi typed as kodi://.
        {"kodi:// asks that Kodi's TCP interface, at the bare host, whatever window stands",
         {.found = MediaCenter::None,
          .host = "kodi://htpc",
          .port = "8080",
          .tcp = here,
          .now = t0},
         FollowKodiTcp{{"htpc"}, "9090", true, htpc},
         forgotten},
        {"kodi:// with credentials: the TCP interface at the host, pictures with the credentials",
         {.host = "kodi://kodi:secret@htpc", .port = "8080", .tcp = here, .now = t0},
         FollowKodiTcp{{"htpc"},
                       "9090",
                       true,
                       HttpTarget{"htpc", "8080", "/jsonrpc", false, true, "kodi", "secret"}},
         forgotten},
        {"kodi:// of an IPv6 address: the TCP interface at the address without brackets",
         {.host = "kodi://[fe80::1]", .port = "8080", .tcp = here, .now = t0},
         FollowKodiTcp{{"fe80::1"}, "9090", true, HttpTarget{"fe80::1", "8080", "/jsonrpc", true}},
         forgotten},
        {"kodi:// already followed is left to its link",
         {.host = "kodi://htpc", .port = "8080", .tcp = here, .following = {{"htpc"}}, .now = t0},
         KeepFollowing{},
         forgotten},
        {"kodi:// whose TCP interface refused: its web server, where an unreachable Kodi plays "
         "nothing",
         {.host = "kodi://htpc",
          .port = "8080",
          .tcp = here,
          .tcpFailure = ConnectError::Refused,
          .now = t0},
         AskKodiWebServer{"htpc", "8080", true},
         forgotten},
        {"kodi:// of no host of that name plays nothing, and says why, without a second ask",
         {.host = "kodi://htpc",
          .port = "8080",
          .tcp = here,
          .tcpFailure = ConnectError::HostNotFound,
          .now = t0},
         NothingPlays{"Kodi at htpc:8080 cannot be asked: no host of that name was found"},
         forgotten},
        {"kodi:// whose connect is never answered plays nothing, and says why",
         {.host = "kodi://htpc",
          .port = "8080",
          .tcp = here,
          .tcpFailure = ConnectError::TimedOut,
          .now = t0},
         NothingPlays{"Kodi at htpc:8080 did not take the connection in time"},
         forgotten},
        {"kodi:// over https is left to the web server's ask, which tells why it cannot be",
         {.host = "kodi://https://htpc", .port = "8080", .tcp = here, .now = t0},
         AskKodiWebServer{"https://htpc", "8080", true},
         forgotten},
        {"kodi:// follows no Kodi's window, and waits for no refusal",
         {.found = MediaCenter::None,
          .host = "kodi://localhost",
          .port = "8080",
          .tcp = here,
          .memory = refusedSince(1s),
          .tcpFailure = ConnectError::Refused,
          .now = t0},
         AskKodiWebServer{"localhost", "8080", true},
         forgotten},

        // Then Kodi's TCP interface on this computer, with or without its window.
        {"no window: Kodi's TCP interface on this computer is tried",
         {.found = MediaCenter::None, .host = "localhost", .port = "80", .tcp = here, .now = t0},
         FollowKodiTcp{localHosts, "9090", true, std::nullopt},
         forgotten},
        {"Kodi's window: its TCP interface on this computer is tried first",
         {.found = MediaCenter::Kodi, .host = "localhost", .port = "80", .tcp = here, .now = t0},
         FollowKodiTcp{localHosts, "9090", true, std::nullopt},
         forgotten},
        {"this computer's Kodi already followed is left to its link, window or not",
         {.found = MediaCenter::None,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .following = localHosts,
          .now = t0},
         KeepFollowing{},
         forgotten},
        {"a link to a Kodi typed before is not kept once the host text changes",
         {.found = MediaCenter::Kodi,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .following = {{"htpc"}},
          .now = t0},
         FollowKodiTcp{localHosts, "9090", true, std::nullopt},
         forgotten},
        {"a link that follows one that faulted is not announced, and the fault is forgotten",
         {.found = MediaCenter::Kodi,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .memory = faulted,
          .now = t0},
         FollowKodiTcp{localHosts, "9090", false, std::nullopt},
         forgotten},
        {"a link that opens ends the refusals",
         {.found = MediaCenter::Kodi,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .memory = refusedSince(3s),
          .now = t0},
         FollowKodiTcp{localHosts, "9090", true, std::nullopt},
         forgotten},

        // Then Kodi's window, else nothing.
        {"no window, and this computer's TCP interface refused: nothing plays, and nothing is said",
         {.found = MediaCenter::None,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .tcpFailure = ConnectError::Refused,
          .now = t0},
         NothingPlays{},
         forgotten},
        {"refusals while no window stood are not counted once Kodi's window appears",
         {.found = MediaCenter::None,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .memory = refusedSince(1min),
          .tcpFailure = ConnectError::Refused,
          .now = t0},
         NothingPlays{},
         forgotten},
        {"a failed connect after a link that faulted forgets the fault",
         {.found = MediaCenter::None,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .memory = faulted,
          .tcpFailure = ConnectError::Refused,
          .now = t0},
         NothingPlays{},
         forgotten},
        {"Kodi's window whose TCP interface refuses for the first time: what stands stays",
         {.found = MediaCenter::Kodi,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .tcpFailure = ConnectError::Refused,
          .now = t0},
         WaitForKodiTcp{},
         refusedSince(0s)},
        {"Kodi's window whose TCP interface has refused for just under 5 s: still waits",
         {.found = MediaCenter::Kodi,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .memory = refusedSince(4999ms),
          .tcpFailure = ConnectError::Refused,
          .now = t0},
         WaitForKodiTcp{},
         refusedSince(4999ms)},
        {"Kodi's window whose TCP interface has refused for 5 s: its web server at the typed host "
         "and port",
         {.found = MediaCenter::Kodi,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .memory = refusedSince(5s),
          .tcpFailure = ConnectError::Refused,
          .now = t0},
         AskKodiWebServer{"localhost", "80", false},
         refusedSince(5s)},
        {"Kodi's window whose TCP interface takes no connection in time counts it as a refusal",
         {.found = MediaCenter::Kodi,
          .host = "localhost",
          .port = "80",
          .tcp = here,
          .tcpFailure = ConnectError::TimedOut,
          .now = t0},
         WaitForKodiTcp{},
         refusedSince(0s)},
        {"Kodi's window without a TCP interface to try: its web server at once",
         {.found = MediaCenter::Kodi,
          .host = "localhost",
          .port = "80",
          .tcp = noInterface,
          .now = t0},
         AskKodiWebServer{"localhost", "80", false},
         forgotten},
        {"no window and no TCP interface to try: nothing plays",
         {.found = MediaCenter::None,
          .host = "localhost",
          .port = "80",
          .tcp = noInterface,
          .now = t0},
         NothingPlays{},
         forgotten},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const CycleChoice choice = chooseCycle(row.sight);
            CHECK(choice.ask == row.ask);
            CHECK(choice.memory == row.memory);
        }
    }
}
