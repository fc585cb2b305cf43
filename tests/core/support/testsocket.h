#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

// The few socket calls the test fixtures make, over POSIX sockets or Winsock: a TCP socket on
// 127.0.0.1, closed when it goes.
class TestSocket
{
public:
    TestSocket() = default;
    ~TestSocket();
    TestSocket(TestSocket &&other) noexcept : m_handle(std::exchange(other.m_handle, kNone)) {}
    TestSocket &operator=(TestSocket &&other) noexcept;
    TestSocket(const TestSocket &) = delete;
    TestSocket &operator=(const TestSocket &) = delete;

    // Bound to a free port of 127.0.0.1; connecting to it is refused until it listens.
    static TestSocket boundToLoopback();
    // Two connected ends, for one thread to wake another that waits on a socket.
    static std::pair<TestSocket, TestSocket> connectedPair();

    bool valid() const { return m_handle != kNone; }
    std::uint16_t port() const;
    bool listen();
    TestSocket accept();

    // Waits until this socket can be read (or written), or until `wake` can be read: false then.
    enum class Direction
    {
        Read,
        Write
    };
    bool waitFor(Direction direction, const TestSocket &wake) const;

    // Byte counts as the system gives them: 0 when the other end has closed, -1 on failure.
    std::ptrdiff_t receive(char *buffer, std::size_t size);
    // The bytes sent, 0 when there was no room for any yet, -1 on failure.
    std::ptrdiff_t send(std::string_view bytes);

private:
    static constexpr std::intptr_t kNone = -1;
    explicit TestSocket(std::intptr_t handle) : m_handle(handle) {}

    std::intptr_t m_handle = kNone;
};
