#include "nowplaying/tcpconnection.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

namespace {

// Winsock is started once, before its first use, and stays up for the life of the process.
bool winsockStarted()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

} // namespace

std::unique_ptr<TcpConnection> TcpConnection::open(const QByteArray &host,
                                                   const QByteArray &service)
{
    if (!winsockStarted())
        return nullptr;
    for (const int family : {AF_INET, AF_INET6}) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host.constData(), service.constData(), &hints, &found) != 0)
            continue;
        const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> results(found, &freeaddrinfo);
        const SOCKET socket = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
        if (socket == INVALID_SOCKET)
            return nullptr;
        std::unique_ptr<TcpConnection> connection(new TcpConnection(qintptr(socket)));
        return ::connect(socket, found->ai_addr, int(found->ai_addrlen)) == 0
                   ? std::move(connection)
                   : nullptr;
    }
    return nullptr;
}

TcpConnection::~TcpConnection()
{
    closesocket(SOCKET(m_socket));
}

bool TcpConnection::sendAll(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const int sent = ::send(SOCKET(m_socket), bytes.data(), int(bytes.size()), 0);
        if (sent <= 0)
            return false;
        bytes = bytes.sliced(sent);
    }
    return true;
}

qsizetype TcpConnection::receive(char *buffer, qsizetype size, std::chrono::milliseconds limit)
{
    WSAPOLLFD entry{};
    entry.fd = SOCKET(m_socket);
    entry.events = POLLRDNORM;
    if (WSAPoll(&entry, 1, int(std::clamp<qint64>(limit.count(), 0, INT_MAX))) <= 0)
        return -1;
    const int received = ::recv(SOCKET(m_socket), buffer, int(size), 0);
    return received < 0 ? -1 : received;
}
