#include "testsocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

namespace {

// Winsock is started once, before the first socket, and stays up for the life of the process.
bool winsockStarted()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET handleOf(std::intptr_t handle)
{
    return SOCKET(handle);
}

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

std::intptr_t newSocket()
{
    if (!winsockStarted())
        return -1;
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return socket == INVALID_SOCKET ? -1 : std::intptr_t(socket);
}

} // namespace

TestSocket::~TestSocket()
{
    if (valid())
        ::closesocket(handleOf(m_handle));
}

TestSocket &TestSocket::operator=(TestSocket &&other) noexcept
{
    TestSocket gone(std::exchange(m_handle, std::exchange(other.m_handle, kNone)));
    return *this;
}

TestSocket TestSocket::boundToLoopback()
{
    TestSocket bound(newSocket());
    const sockaddr_in address = loopbackAddress(0);
    if (bound.valid() && ::bind(handleOf(bound.m_handle),
                                reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return {};
    return bound;
}

// Winsock has no socketpair: a loopback listener makes the pair, and goes.
std::pair<TestSocket, TestSocket> TestSocket::connectedPair()
{
    TestSocket listener = boundToLoopback();
    if (!listener.valid() || !listener.listen())
        return {};
    TestSocket connecting(newSocket());
    const sockaddr_in address = loopbackAddress(listener.port());
    if (!connecting.valid() ||
        ::connect(handleOf(connecting.m_handle), reinterpret_cast<const sockaddr *>(&address),
                  sizeof address) != 0)
        return {};
    TestSocket accepted = listener.accept();
    if (!accepted.valid())
        return {};
    return {std::move(connecting), std::move(accepted)};
}

std::uint16_t TestSocket::port() const
{
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(handleOf(m_handle), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool TestSocket::listen()
{
    return ::listen(handleOf(m_handle), 16) == 0;
}

TestSocket TestSocket::accept()
{
    const SOCKET accepted = ::accept(handleOf(m_handle), nullptr, nullptr);
    return TestSocket(accepted == INVALID_SOCKET ? kNone : std::intptr_t(accepted));
}

bool TestSocket::waitFor(Direction direction, const TestSocket &wake) const
{
    WSAPOLLFD entries[2] = {};
    entries[0].fd = handleOf(m_handle);
    entries[0].events = direction == Direction::Read ? POLLRDNORM : POLLWRNORM;
    entries[1].fd = handleOf(wake.m_handle);
    entries[1].events = POLLRDNORM;
    if (WSAPoll(entries, 2, -1) < 0)
        return false;
    return !(entries[1].revents & (POLLRDNORM | POLLHUP | POLLERR));
}

std::ptrdiff_t TestSocket::receive(char *buffer, std::size_t size)
{
    return ::recv(handleOf(m_handle), buffer, int(std::min<std::size_t>(size, INT_MAX)), 0);
}

std::ptrdiff_t TestSocket::send(std::string_view bytes)
{
    // Never blocking: under Wine, a send that waits for room is not always woken when the client
    // closes, and the peer's thread would wait for ever.
    u_long nonBlocking = 1;
    u_long blocking = 0;
    ioctlsocket(handleOf(m_handle), FIONBIO, &nonBlocking);
    const int sent = ::send(handleOf(m_handle), bytes.data(),
                            int(std::min<std::size_t>(bytes.size(), INT_MAX)), 0);
    const bool wouldBlock = sent < 0 && WSAGetLastError() == WSAEWOULDBLOCK;
    ioctlsocket(handleOf(m_handle), FIONBIO, &blocking);
    return wouldBlock ? 0 : sent;
}
