#include "core/socketsystem.h"

#include "core/tcpconnection.h"
#include "core/wakeup.h"
#include "win32/winsock.h"

#include <algorithm>
#include <climits>

namespace {

using socketsystem::Clock;
using socketsystem::Waited;

// Waits for the connect to succeed or fail until `deadline`, or for ever without one, or until
// the wakeup is raised. Not WSAPoll: before Windows 10 2004 it never reports a failed connect,
// so a refused one would last until the deadline, or for ever.
Waited connectSettled(SOCKET socket, std::optional<Clock::time_point> deadline,
                      const Wakeup *wakeup)
{
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket, &writable);
    fd_set failed = writable;
    fd_set readable;
    FD_ZERO(&readable);
    if (wakeup)
        FD_SET(SOCKET(wakeup->handle()), &readable);
    timeval limit{};
    if (deadline) {
        const auto left =
            std::max(std::chrono::microseconds(0),
                     std::chrono::ceil<std::chrono::microseconds>(*deadline - Clock::now()));
        limit.tv_sec = long(left.count() / 1000000);
        limit.tv_usec = long(left.count() % 1000000);
    }
    const int ready = select(0, &readable, &writable, &failed, deadline ? &limit : nullptr);
    return socketsystem::waitedOf(ready, wakeup && FD_ISSET(SOCKET(wakeup->handle()), &readable));
}

} // namespace

namespace socketsystem {

std::optional<Address> lookUp(const std::string &host, const std::string &service, bool ipv6,
                              bool numericOnly)
{
    if (!winsockStarted())
        return std::nullopt;
    return firstAddress<addrinfo>(host, service, ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM,
                                  numericOnly ? AI_NUMERICHOST : 0, getaddrinfo, freeaddrinfo);
}

// The connect runs without blocking, so that it can be given up at the deadline.
Connected connect(const Address &address, std::optional<Clock::time_point> deadline,
                  const Wakeup *wakeup)
{
    if (!winsockStarted())
        return {};
    const SOCKET socket = ::socket(address.family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return {};
    const auto failed = [socket](ConnectError error) {
        closesocket(socket);
        return Connected{-1, error};
    };
    u_long nonBlocking = 1;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0)
        return failed(ConnectError::Refused);
    if (::connect(socket, reinterpret_cast<const sockaddr *>(address.bytes.data()),
                  int(address.bytes.size())) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return failed(ConnectError::Refused);
        if (const std::optional<ConnectError> end =
                connectEnd(connectSettled(socket, deadline, wakeup)))
            return failed(*end);
        int error = 0;
        int length = sizeof error;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) !=
                0 ||
            error != 0)
            return failed(ConnectError::Refused);
    }
    u_long blocking = 0;
    if (ioctlsocket(socket, FIONBIO, &blocking) != 0)
        return failed(ConnectError::Refused);
    // Each request goes out at once, not held back until the peer acknowledges what came
    // before: a question to Kodi after its notification must not wait for a delayed ACK.
    const BOOL noDelay = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay),
               sizeof noDelay);
    return {std::intptr_t(socket), ConnectError::Refused};
}

bool raised(const Wakeup &wakeup)
{
    WSAPOLLFD entry{};
    entry.fd = SOCKET(wakeup.handle());
    entry.events = POLLRDNORM;
    return WSAPoll(&entry, 1, 0) > 0;
}

Waited waitReadable(std::intptr_t socket, Clock::time_point deadline, const Wakeup *wakeup)
{
    WSAPOLLFD entries[2]{};
    entries[0].fd = SOCKET(socket);
    entries[0].events = POLLRDNORM;
    entries[1].fd = wakeup ? SOCKET(wakeup->handle()) : INVALID_SOCKET;
    entries[1].events = POLLRDNORM;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const int ready =
        WSAPoll(entries, wakeup ? 2 : 1, int(std::clamp<long long>(left.count(), 0, INT_MAX)));
    return waitedOf(ready, wakeup && entries[1].revents != 0);
}

std::ptrdiff_t sendSome(std::intptr_t socket, std::string_view bytes)
{
    const int sent =
        ::send(SOCKET(socket), bytes.data(), int(std::min<std::size_t>(bytes.size(), INT_MAX)), 0);
    return sent < 0 ? -1 : sent;
}

std::ptrdiff_t receiveSome(std::intptr_t socket, char *buffer, std::size_t size)
{
    const int received =
        ::recv(SOCKET(socket), buffer, int(std::min<std::size_t>(size, INT_MAX)), 0);
    return received < 0 ? -1 : received;
}

void close(std::intptr_t socket)
{
    closesocket(SOCKET(socket));
}

} // namespace socketsystem
