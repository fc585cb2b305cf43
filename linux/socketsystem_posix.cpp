#include "core/socketsystem.h"

#include "core/tcpconnection.h"
#include "core/wakeup.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using socketsystem::Clock;
using socketsystem::Waited;

int toPollLimit(std::optional<Clock::time_point> deadline)
{
    if (!deadline)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return int(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// Waits for `events` on the socket until `deadline`, or for ever without one, or until the
// wakeup is raised. Signals do not end a wait.
Waited waitFor(int socket, short events, std::optional<Clock::time_point> deadline,
               const Wakeup *wakeup)
{
    pollfd entries[2] = {{socket, events, 0}, {wakeup ? int(wakeup->handle()) : -1, POLLIN, 0}};
    while (true) {
        const int ready = ::poll(entries, wakeup ? 2 : 1, toPollLimit(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        return socketsystem::waitedOf(ready, wakeup && entries[1].revents != 0);
    }
}

} // namespace

namespace socketsystem {

std::optional<Address> lookUp(const std::string &host, const std::string &service, bool ipv6,
                              bool numericOnly)
{
    return firstAddress<addrinfo>(host, service, ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM,
                                  numericOnly ? AI_NUMERICHOST : 0, getaddrinfo, freeaddrinfo);
}

// The connect runs without blocking, so that it can be given up at the deadline.
Connected connect(const Address &address, std::optional<Clock::time_point> deadline,
                  const Wakeup *wakeup)
{
    // Programs that About starts inherit none of our sockets.
    const int socket = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return {};
    const auto failed = [socket](ConnectError error) {
        ::close(socket);
        return Connected{-1, error};
    };
    if (::connect(socket, reinterpret_cast<const sockaddr *>(address.bytes.data()),
                  socklen_t(address.bytes.size())) != 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            return failed(ConnectError::Refused);
        if (const std::optional<ConnectError> end =
                connectEnd(waitFor(socket, POLLOUT, deadline, wakeup)))
            return failed(*end);
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return failed(ConnectError::Refused);
    }
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return failed(ConnectError::Refused);
    // Each request goes out at once, not held back until the peer acknowledges what came
    // before: a question to Kodi after its notification must not wait for a delayed ACK.
    const int noDelay = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return {socket, ConnectError::Refused};
}

bool raised(const Wakeup &wakeup)
{
    pollfd entry{int(wakeup.handle()), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

Waited waitReadable(std::intptr_t socket, Clock::time_point deadline, const Wakeup *wakeup)
{
    return waitFor(int(socket), POLLIN, deadline, wakeup);
}

std::ptrdiff_t sendSome(std::intptr_t socket, std::string_view bytes)
{
    while (true) {
        // A peer that is gone makes a failure here, not a SIGPIPE.
        const ssize_t sent = ::send(int(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR)
            return sent < 0 ? -1 : sent;
    }
}

std::ptrdiff_t receiveSome(std::intptr_t socket, char *buffer, std::size_t size)
{
    while (true) {
        const ssize_t received = ::recv(int(socket), buffer, size, 0);
        if (received >= 0 || errno != EINTR)
            return received < 0 ? -1 : received;
    }
}

void close(std::intptr_t socket)
{
    ::close(int(socket));
}

} // namespace socketsystem
