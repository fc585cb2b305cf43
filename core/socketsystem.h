#pragma once

// What the shared connection code asks of the system's sockets: one file per system, but for
// the name lookup, which the systems' calls make alike (tcpconnection.cpp).

#include "core/tcpconnection.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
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

} // namespace socketsystem
