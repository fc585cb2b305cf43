#include "nowplaying/tcpconnection.h"

#include "nowplaying/abandonable.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

namespace {

using Clock = std::chrono::steady_clock;

// Winsock is started once, before its first use, and stays up for the life of the process.
bool winsockStarted()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int toPollLimit(std::chrono::milliseconds limit)
{
    return int(std::clamp<long long>(limit.count(), 0, INT_MAX));
}

int waitFor(SOCKET socket, short events, std::optional<Clock::time_point> deadline)
{
    WSAPOLLFD entry{};
    entry.fd = socket;
    entry.events = events;
    const int limitMs =
        deadline
            ? toPollLimit(std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()))
            : -1;
    return WSAPoll(&entry, 1, limitMs);
}

// Waits for the connect to succeed or fail until `deadline`, or for ever without one: 1 when it
// did, 0 when the deadline came first. Not WSAPoll: before Windows 10 2004 it never reports a
// failed connect, so a refused one would last until the deadline, or for ever.
int connectSettled(SOCKET socket, std::optional<Clock::time_point> deadline)
{
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket, &writable);
    fd_set failed = writable;
    timeval limit{};
    if (deadline) {
        const auto left =
            std::max(std::chrono::microseconds(0),
                     std::chrono::ceil<std::chrono::microseconds>(*deadline - Clock::now()));
        limit.tv_sec = long(left.count() / 1000000);
        limit.tv_usec = long(left.count() % 1000000);
    }
    return select(0, nullptr, &writable, &failed, deadline ? &limit : nullptr);
}

// The connect runs without blocking, so that it can be given up at the deadline.
std::optional<ConnectError> connectTo(SOCKET socket, const addrinfo &address,
                                      std::optional<Clock::time_point> deadline)
{
    u_long nonBlocking = 1;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0)
        return ConnectError::Refused;
    if (::connect(socket, address.ai_addr, int(address.ai_addrlen)) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return ConnectError::Refused;
        const int ready = connectSettled(socket, deadline);
        if (ready == 0)
            return ConnectError::TimedOut;
        int error = 0;
        int length = sizeof error;
        if (ready < 0 ||
            getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) !=
                0 ||
            error != 0)
            return ConnectError::Refused;
    }
    u_long blocking = 0;
    if (ioctlsocket(socket, FIONBIO, &blocking) != 0)
        return ConnectError::Refused;
    return std::nullopt;
}

// The first address of the host, asking for IPv4 first and for IPv6 only when that finds
// nothing; null when neither finds one. `flags` as getaddrinfo takes them.
using Addresses = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

Addresses resolve(const std::string &host, const std::string &service, int flags)
{
    for (const int family : {AF_INET, AF_INET6}) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = flags;
        addrinfo *found = nullptr;
        if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0)
            return {found, &freeaddrinfo};
    }
    return {nullptr, &freeaddrinfo};
}

} // namespace

TcpConnection::Opened TcpConnection::open(const std::string &host, const std::string &service,
                                          std::optional<std::chrono::milliseconds> connectLimit)
{
    if (!winsockStarted())
        return {nullptr, ConnectError::Refused};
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
    const SOCKET socket = ::socket(address.ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return {nullptr, ConnectError::Refused};
    std::unique_ptr<TcpConnection> connection(new TcpConnection(std::intptr_t(socket)));
    if (const auto error = connectTo(socket, address, deadline))
        return {nullptr, *error};
    return {std::move(connection), ConnectError::Refused};
}

TcpConnection::~TcpConnection()
{
    closesocket(SOCKET(m_socket));
}

bool TcpConnection::sendAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const int sent = ::send(SOCKET(m_socket), bytes.data(), int(bytes.size()), 0);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

std::ptrdiff_t TcpConnection::receive(char *buffer, std::size_t size,
                                      std::chrono::milliseconds limit)
{
    if (waitFor(SOCKET(m_socket), POLLRDNORM, Clock::now() + limit) <= 0)
        return -1;
    const int received =
        ::recv(SOCKET(m_socket), buffer, int(std::min<std::size_t>(size, INT_MAX)), 0);
    return received < 0 ? -1 : received;
}
