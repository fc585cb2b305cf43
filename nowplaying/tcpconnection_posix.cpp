#include "nowplaying/tcpconnection.h"

#include "nowplaying/abandonable.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int toPollLimit(std::chrono::milliseconds limit)
{
    return int(std::clamp<long long>(limit.count(), 0, INT_MAX));
}

// Waits for `events` until `deadline`, or for ever without one. Signals do not end a wait.
int waitFor(int socket, short events, std::optional<Clock::time_point> deadline)
{
    pollfd entry{socket, events, 0};
    while (true) {
        const int limitMs = deadline ? toPollLimit(std::chrono::ceil<std::chrono::milliseconds>(
                                           *deadline - Clock::now()))
                                     : -1;
        const int ready = ::poll(&entry, 1, limitMs);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

// The connect runs without blocking, so that it can be given up at the deadline.
std::optional<ConnectError> connectTo(int socket, const addrinfo &address,
                                      std::optional<Clock::time_point> deadline)
{
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return ConnectError::Refused;
    if (::connect(socket, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            return ConnectError::Refused;
        const int ready = waitFor(socket, POLLOUT, deadline);
        if (ready == 0)
            return ConnectError::TimedOut;
        int error = 0;
        socklen_t length = sizeof error;
        if (ready < 0 || ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
            error != 0)
            return ConnectError::Refused;
    }
    if (::fcntl(socket, F_SETFL, flags) != 0)
        return ConnectError::Refused;
    return std::nullopt;
}

// The first address of the host, asking for IPv4 first and for IPv6 only when that finds
// nothing; null when neither finds one. `flags` as getaddrinfo takes them.
using Addresses = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

Addresses resolve(const std::string &host, const std::string &service, int flags)
{
    for (const int family : {AF_INET, AF_INET6}) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = flags;
        addrinfo *found = nullptr;
        if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0)
            return {found, &::freeaddrinfo};
    }
    return {nullptr, &::freeaddrinfo};
}

} // namespace

TcpConnection::Opened TcpConnection::open(const std::string &host, const std::string &service,
                                          std::optional<std::chrono::milliseconds> connectLimit)
{
    std::optional<Clock::time_point> deadline;
    std::optional<Addresses> addresses;
    if (connectLimit) {
        deadline = Clock::now() + *connectLimit;
        // A numeric address is read without asking anyone. A name may wait on a name server,
        // and getaddrinfo cannot be interrupted: past the deadline it is left to end on its own.
        addresses = resolve(host, service, AI_NUMERICHOST);
        if (!*addresses)
            addresses =
                resultBefore(*deadline, [host, service] { return resolve(host, service, 0); });
    } else {
        addresses = resolve(host, service, 0);
    }
    if (!addresses)
        return {nullptr, ConnectError::TimedOut};
    if (!*addresses)
        return {nullptr, ConnectError::HostNotFound};
    const addrinfo &address = **addresses;
    // Programs that About starts inherit none of our sockets.
    const int socket = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0)
        return {nullptr, ConnectError::Refused};
    std::unique_ptr<TcpConnection> connection(new TcpConnection(socket));
    if (const auto error = connectTo(socket, address, deadline))
        return {nullptr, *error};
    return {std::move(connection), ConnectError::Refused};
}

TcpConnection::~TcpConnection()
{
    ::close(int(m_socket));
}

bool TcpConnection::sendAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        // A peer that is gone makes a failure here, not a SIGPIPE.
        const ssize_t sent = ::send(int(m_socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

std::ptrdiff_t TcpConnection::receive(char *buffer, std::size_t size,
                                      std::chrono::milliseconds limit)
{
    while (true) {
        if (waitFor(int(m_socket), POLLIN, Clock::now() + limit) <= 0)
            return -1;
        const ssize_t received = ::recv(int(m_socket), buffer, size, 0);
        if (received >= 0 || errno != EINTR)
            return received < 0 ? -1 : received;
    }
}
