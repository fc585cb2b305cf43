#include "common/overlayaddress.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>

std::string OverlayAddress::hostText() const
{
    return ip.find(':') == std::string::npos ? ip : "[" + ip + "]";
}

bool OverlayAddress::isLoopback() const
{
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(ip, error);
    return !error && address.is_loopback();
}

std::optional<OverlayAddress> readOverlayAddress(std::string_view text)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view ip = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    const bool bracketed = ip.starts_with('[') && ip.ends_with(']') && ip.size() >= 2;
    if (bracketed)
        ip = ip.substr(1, ip.size() - 2);

    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535)
        return std::nullopt;

    boost::system::error_code parseError;
    const auto address = boost::asio::ip::make_address(std::string(ip), parseError);
    // IPv6 only in brackets, so that its colons never mix with the port's; no zone ("%eth0").
    if (parseError || address.is_v6() != bracketed ||
        (address.is_v6() && address.to_v6().scope_id() != 0))
        return std::nullopt;
    return OverlayAddress{address.to_string(), static_cast<std::uint16_t>(port)};
}
