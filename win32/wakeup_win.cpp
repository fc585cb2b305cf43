#include "core/wakeup.h"

#include "win32/winsock.h"

#include <stdexcept>

namespace {

SOCKET loopbackUdpSocket()
{
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    u_long nonBlocking = 1;
    if (socket != INVALID_SOCKET && ::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
        ::closesocket(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

} // namespace

// Windows polls sockets only, so the handle is a UDP socket on loopback, and a second one sends
// it a datagram to raise it. Two sockets, not one that sends to itself: Wine holds a send on a
// socket back while another thread polls that same socket.
Wakeup::Wakeup()
{
    if (!winsockStarted())
        throw std::runtime_error("Cannot start Winsock");
    const SOCKET receiver = loopbackUdpSocket();
    const SOCKET sender = loopbackUdpSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (receiver == INVALID_SOCKET || sender == INVALID_SOCKET ||
        ::bind(receiver, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(receiver, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ::connect(sender, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        for (const SOCKET socket : {receiver, sender}) {
            if (socket != INVALID_SOCKET)
                ::closesocket(socket);
        }
        throw std::runtime_error("Cannot make a socket to wake the exchange");
    }
    m_read = std::intptr_t(receiver);
    m_write = std::intptr_t(sender);
}

Wakeup::~Wakeup()
{
    ::closesocket(SOCKET(m_read));
    ::closesocket(SOCKET(m_write));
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
