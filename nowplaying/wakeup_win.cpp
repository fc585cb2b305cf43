#include "nowplaying/wakeup.h"

#include "nowplaying/winsock.h"

#include <stdexcept>

// Windows polls sockets only, so the handle is a UDP socket on loopback that sends itself a
// datagram to be raised.
Wakeup::Wakeup()
{
    if (!winsockStarted())
        throw std::runtime_error("Cannot start Winsock");
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    if (socket == INVALID_SOCKET ||
        ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
        if (socket != INVALID_SOCKET)
            ::closesocket(socket);
        throw std::runtime_error("Cannot make a socket to wake the exchange");
    }
    m_read = m_write = std::intptr_t(socket);
}

Wakeup::~Wakeup()
{
    ::closesocket(SOCKET(m_read));
}

void Wakeup::raise()
{
    const char byte = 1;
    ::send(SOCKET(m_write), &byte, 1, 0);
}

void Wakeup::clear()
{
    char bytes[64];
    while (::recv(SOCKET(m_read), bytes, sizeof bytes, 0) > 0) {
    }
}

void Wakeup::wait() const
{
    WSAPOLLFD entry{};
    entry.fd = SOCKET(m_read);
    entry.events = POLLRDNORM;
    WSAPoll(&entry, 1, -1);
}
