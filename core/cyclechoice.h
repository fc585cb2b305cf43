#pragma once

#include "core/httprequest.h"
#include "core/pollcycle.h"
#include "core/tcpconnection.h"
#include "core/windowprobe.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Which media center a cycle asks, and how, in the order that Quillcast keeps: XBMC's window
// (XBMC's web server at the typed host and port), else a host typed as kodi://host (that Kodi's
// TCP interface, else its web server), else Kodi's TCP interface on this computer, else Kodi's
// window (its web server at the typed host and port), else nothing plays. The choice depends
// only on what the cycle sees, the clock included, so that each rule is a row of a table.

using PollClock = std::chrono::steady_clock;

// What the poller keeps of Kodi's TCP interface from one cycle to the next.
struct KodiTcpMemory
{
    // Since when this computer's TCP interface has refused, unbroken, while Kodi's window stood.
    std::optional<PollClock::time_point> refusedSince;
    // The last link ended with a fault of Kodi's: the next one is told of no more than its own
    // fault, should it come again, so a Kodi that keeps misbehaving costs one line.
    bool lastLinkFaulted = false;

    bool operator==(const KodiTcpMemory &) const = default;
};

// What a cycle sees as it chooses.
struct CycleSight
{
    // The probe's answer; None when the host text starts with kodi://, as the probe is not asked.
    MediaCenter found = MediaCenter::None;
    // The texts of the host and port boxes.
    std::string_view host;
    std::string_view port;
    KodiTcpInterface tcp;
    // The hosts that the open link to Kodi's TCP interface was opened with; none without a link.
    std::optional<std::vector<std::string>> following;
    KodiTcpMemory memory;
    // Why this cycle's connect to the TCP interface failed; none until it was tried. Never
    // Interrupted: a cycle cut short chooses nothing more.
    std::optional<ConnectError> tcpFailure;
    PollClock::time_point now;
};

// XBMC's page at the host and port texts.
struct AskXbmc
{
    std::string host;
    std::string port;
    bool operator==(const AskXbmc &) const = default;
};

// Connect to Kodi's TCP interface and follow the first of the hosts that takes the connection on
// the port. When none does, the cycle chooses again, having seen why.
struct FollowKodiTcp
{
    std::vector<std::string> hosts;
    std::string port;
    // A line tells which Kodi is followed, once it is.
    bool announce = true;
    // Where the pictures of what it plays are: none for this computer's Kodi, whose files are
    // here.
    std::optional<HttpTarget> webServer;
    bool operator==(const FollowKodiTcp &) const = default;
};

// The open link follows the Kodi that this cycle would ask: what changes comes as it comes.
struct KeepFollowing
{
    bool operator==(const KeepFollowing &) const = default;
};

// One exchange with Kodi's web server at these host and port texts.
struct AskKodiWebServer
{
    std::string host;
    std::string port;
    // Asked as kodi://, a Kodi that cannot be reached plays nothing: its machine may be off. Found
    // by its window, it may be starting or quitting, and what stands stays.
    bool unreachablePlaysNothing = false;
    bool operator==(const AskKodiWebServer &) const = default;
};

// Kodi's window stands, and its TCP interface refused only a moment ago: Kodi is starting or
// quitting. What stands stays, and no line is written.
struct WaitForKodiTcp
{
    bool operator==(const WaitForKodiTcp &) const = default;
};

// Nothing plays; `why`, when not empty, is one line for a person.
struct NothingPlays
{
    std::string why;
    bool operator==(const NothingPlays &) const = default;
};

using CycleAsk = std::variant<AskXbmc, FollowKodiTcp, KeepFollowing, AskKodiWebServer,
                              WaitForKodiTcp, NothingPlays>;

struct CycleChoice
{
    CycleAsk ask;
    // To keep for the next cycle; with FollowKodiTcp, once the link is open (when it does not
    // open, the cycle's second choice tells what to keep).
    KodiTcpMemory memory;
};

CycleChoice chooseCycle(const CycleSight &sight);
