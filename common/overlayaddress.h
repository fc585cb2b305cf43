#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The port the overlay's web server takes when the command line names none.
inline constexpr std::uint16_t kOverlayPort = 4771;

// Where the overlay's web server listens.
struct OverlayAddress
{
    std::string ip = "127.0.0.1"; // an IPv4 or IPv6 address, IPv6 without its brackets
    std::uint16_t port = kOverlayPort;

    // The address as a URL names it: IPv6 in brackets.
    std::string hostText() const;
    bool isLoopback() const;

    bool operator==(const OverlayAddress &) const = default;
};

// "ADDRESS:PORT", such as "127.0.0.1:4771" or "[::1]:4771", with a port from 1 to 65535; none
// for anything else, names of hosts included.
std::optional<OverlayAddress> readOverlayAddress(std::string_view text);
