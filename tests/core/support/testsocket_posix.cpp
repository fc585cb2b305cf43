#include "testsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int fd(std::intptr_t handle)
{
    return int(handle);
}

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

TestSocket::~TestSocket()
{
    if (valid())
        ::close(fd(m_handle));
}

TestSocket &TestSocket::operator=(TestSocket &&other) noexcept
{
    TestSocket gone(std::exchange(m_handle, std::exchange(other.m_handle, kNone)));
    return *this;
}

TestSocket TestSocket::boundToLoopback()
{
    TestSocket bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopbackAddress(0);
    if (bound.valid() && ::bind(fd(bound.m_handle), reinterpret_cast<const sockaddr *>(&address),
                                sizeof address) != 0)
        return {};
    return bound;
}

std::pair<TestSocket, TestSocket> TestSocket::connectedPair()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return {};
    return {TestSocket(ends[0]), TestSocket(ends[1])};
}

std::uint16_t TestSocket::port() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd(m_handle), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool TestSocket::listen()
{
    return ::listen(fd(m_handle), 16) == 0;
}

TestSocket TestSocket::accept()
{
    return TestSocket(::accept4(fd(m_handle), nullptr, nullptr, SOCK_CLOEXEC));
}

bool TestSocket::waitFor(Direction direction, const TestSocket &wake) const
{
    pollfd entries[] = {{fd(m_handle), short(direction == Direction::Read ? POLLIN : POLLOUT), 0},
                        {fd(wake.m_handle), POLLIN, 0}};
    while (::poll(entries, 2, -1) < 0 && errno == EINTR) {
    }
    return !(entries[1].revents & POLLIN);
}

std::ptrdiff_t TestSocket::receive(char *buffer, std::size_t size)
{
    return ::recv(fd(m_handle), buffer, size, 0);
}

std::ptrdiff_t TestSocket::send(std::string_view bytes)
{
    // A client that has gone must not end the test program with SIGPIPE.
    return ::send(fd(m_handle), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}
