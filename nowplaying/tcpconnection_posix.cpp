#include "nowplaying/tcpconnection.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits for `events`; a negative limit waits as long as it takes. Signals do not end a wait.
int waitFor(int socket, short events, int limitMs)
{
    pollfd entry{socket, events, 0};
    int ready;
    while ((ready = ::poll(&entry, 1, limitMs)) < 0 && errno == EINTR) {
    }
    return ready;
}

bool connectTo(int socket, const addrinfo &address)
{
    if (::connect(socket, address.ai_addr, address.ai_addrlen) == 0)
        return true;
    if (errno != EINTR)
        return false;
    // Interrupted by a signal, the attempt goes on; its outcome is the answer.
    int error = 0;
    socklen_t length = sizeof error;
    return waitFor(socket, POLLOUT, -1) > 0 &&
           ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

} // namespace

std::unique_ptr<TcpConnection> TcpConnection::open(const QByteArray &host,
                                                   const QByteArray &service)
{
    for (const int family : {AF_INET, AF_INET6}) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (::getaddrinfo(host.constData(), service.constData(), &hints, &found) != 0)
            continue;
        const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, &::freeaddrinfo);
        // Programs that About starts inherit none of our sockets.
        const int socket = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (socket < 0)
            return nullptr;
        std::unique_ptr<TcpConnection> connection(new TcpConnection(socket));
        return connectTo(socket, *found) ? std::move(connection) : nullptr;
    }
    return nullptr;
}

TcpConnection::~TcpConnection()
{
    ::close(int(m_socket));
}

bool TcpConnection::sendAll(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        // A peer that is gone makes a failure here, not a SIGPIPE.
        const ssize_t sent =
            ::send(int(m_socket), bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes = bytes.sliced(sent);
    }
    return true;
}

qsizetype TcpConnection::receive(char *buffer, qsizetype size, std::chrono::milliseconds limit)
{
    const int limitMs = int(std::clamp<qint64>(limit.count(), 0, INT_MAX));
    while (true) {
        if (waitFor(int(m_socket), POLLIN, limitMs) <= 0)
            return -1;
        const ssize_t received = ::recv(int(m_socket), buffer, size_t(size), 0);
        if (received >= 0 || errno != EINTR)
            return received < 0 ? -1 : received;
    }
}
