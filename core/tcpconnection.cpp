#include "core/tcpconnection.h"

#include "core/namelookup.h"
#include "core/socketsystem.h"

#ifdef _WIN32
#include "win32/winsock.h"
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace socketsystem {

std::optional<Address> resolve(const std::string &host, const std::string &service,
                               bool numericOnly)
{
#ifdef _WIN32
    if (!winsockStarted())
        return std::nullopt;
#endif
    for (const int family : {AF_INET, AF_INET6}) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
        addrinfo *found = nullptr;
        if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
            continue;
        const auto *bytes = reinterpret_cast<const char *>(found->ai_addr);
        Address address{found->ai_family, {bytes, bytes + found->ai_addrlen}};
        freeaddrinfo(found);
        return address;
    }
    return std::nullopt;
}

} // namespace socketsystem

TcpConnection::Opened TcpConnection::open(const std::string &host, const std::string &service,
                                          std::optional<std::chrono::milliseconds> connectLimit,
                                          const Wakeup *wakeup)
{
    using socketsystem::Clock;
    std::optional<Clock::time_point> deadline;
    if (connectLimit)
        deadline = Clock::now() + *connectLimit;
    // A numeric address is read without asking anyone.
    std::optional<socketsystem::Address> address = socketsystem::resolve(host, service, true);
    if (!address) {
        if (deadline) {
            // A name may wait on a name server, which the limit must not.
            LookupResult looked = lookUpBefore(*deadline, host, service, wakeup);
            if (looked.unfinished) {
                return {nullptr, *looked.unfinished == LookupEnd::Interrupted
                                     ? ConnectError::Interrupted
                                     : ConnectError::TimedOut};
            }
            address = std::move(looked.address);
        } else {
            address = socketsystem::resolve(host, service, false);
        }
    }
    if (!address)
        return {nullptr, ConnectError::HostNotFound};
    const socketsystem::Connected connected = socketsystem::connect(*address, deadline, wakeup);
    if (connected.socket == -1)
        return {nullptr, connected.error};
    return {std::unique_ptr<TcpConnection>(new TcpConnection(connected.socket, wakeup)),
            ConnectError::Refused};
}
