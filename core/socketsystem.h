#pragma once

// What the shared connection code asks of the system's sockets: one file per system
// (linux/socketsystem_posix.cpp, win32/socketsystem_win.cpp).

#include "core/tcpconnection.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace socketsystem {

using Clock = std::chrono::steady_clock;

// One address of a host, as the system's connect takes it.
struct Address
{
    int family = 0;
    std::vector<char> bytes;
};

// The first address of the host, asking for IPv4 first and for IPv6 only when that finds
// nothing; none when neither finds one. A numeric-only lookup asks no name server.
std::optional<Address> resolve(const std::string &host, const std::string &service,
                               bool numericOnly);
// The system's lookup of one kind of address, IPv6 or IPv4: the first it finds.
std::optional<Address> lookUp(const std::string &host, const std::string &service, bool ipv6,
                              bool numericOnly);

// The first address that getaddrinfo finds, written once for both systems, whose getaddrinfo,
// freeaddrinfo and `addrinfo` take the same form; each system's lookUp passes its own.
template <typename AddrInfo, typename Find, typename Free>
std::optional<Address> firstAddress(const std::string &host, const std::string &service, int family,
                                    int socketType, int flags, Find find, Free free)
{
    AddrInfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = socketType;
    hints.ai_flags = flags;
    AddrInfo *found = nullptr;
    if (find(host.c_str(), service.c_str(), &hints, &found) != 0)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const char *>(found->ai_addr);
    Address address{found->ai_family, {bytes, bytes + found->ai_addrlen}};
    free(found);
    return address;
}

// How a wait on a socket ended.
enum class Waited
{
    Ready,
    TimedOut,
    Interrupted, // the wakeup was raised
    Failed,
};

// How a wait ended, from what the system's wait returned (the number of ready entries, below 0
// when it failed) and whether the wakeup was among them.
inline Waited waitedOf(int ready, bool wakeupRaised)
{
    if (ready < 0)
        return Waited::Failed;
    if (wakeupRaised)
        return Waited::Interrupted;
    return ready == 0 ? Waited::TimedOut : Waited::Ready;
}

// Why a connect that waited for its socket ends there; none when the socket is ready.
inline std::optional<ConnectError> connectEnd(Waited waited)
{
    switch (waited) {
    case Waited::Ready:
        return std::nullopt;
    case Waited::TimedOut:
        return ConnectError::TimedOut;
    case Waited::Interrupted:
        return ConnectError::Interrupted;
    case Waited::Failed:
        break;
    }
    return ConnectError::Refused;
}

// A new socket connected to the address, without waiting past the deadline (for ever without
// one) or a raised wakeup.
struct Connected
{
    std::intptr_t socket = -1; // -1 when `error` says why
    ConnectError error = ConnectError::Refused;
};
Connected connect(const Address &address, std::optional<Clock::time_point> deadline,
                  const Wakeup *wakeup);

// Whether the wakeup is raised, without waiting.
bool raised(const Wakeup &wakeup);

// Waits until the connected socket has bytes to read (or is closed), until the deadline or the
// wakeup.
Waited waitReadable(std::intptr_t socket, Clock::time_point deadline, const Wakeup *wakeup);
// Sends some of the bytes: how many, or -1 when the connection broke. Never a signal.
std::ptrdiff_t sendSome(std::intptr_t socket, std::string_view bytes);
// Reads what is there into the buffer: the count, 0 once the peer has closed, -1 when the
// connection broke.
std::ptrdiff_t receiveSome(std::intptr_t socket, char *buffer, std::size_t size);
void close(std::intptr_t socket);

} // namespace socketsystem
