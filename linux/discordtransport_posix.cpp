#include "common/discordtransport.h"

#include "core/wakeup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {

using Clock = DiscordStream::Clock;

// Discord reads at once; one that takes no bytes for this long is stuck, and is left.
constexpr timeval kWriteLimit{5, 0};

int pollLimit(Clock::time_point until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    return int(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// Until one of the entries is readable, `until`; signals do not end the wait.
void pollUntil(pollfd *entries, nfds_t count, Clock::time_point until)
{
    while (::poll(entries, count, pollLimit(until)) < 0 && errno == EINTR) {
    }
}

class UnixSocketStream final : public DiscordStream
{
public:
    explicit UnixSocketStream(int socket) : m_socket(socket) {}
    ~UnixSocketStream() override { ::close(m_socket); }

    bool write(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            bytes.remove_prefix(std::size_t(sent));
        }
        return true;
    }

    DiscordRead read() override
    {
        DiscordRead read;
        char chunk[16384];
        for (;;) {
            const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                read.bytes.append(chunk, std::size_t(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            // Else the end or a broken connection, after the bytes that came before it.
            read.ended = !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
            return read;
        }
    }

    void wait(Clock::time_point until, const Wakeup &wakeup) override
    {
        pollfd entries[2] = {{m_socket, POLLIN, 0}, {int(wakeup.handle()), POLLIN, 0}};
        pollUntil(entries, 2, until);
    }

private:
    int m_socket;
};

class UnixSocketTransport final : public DiscordTransport
{
public:
    std::unique_ptr<DiscordStream> connect() override
    {
        for (const std::string &path : discordSocketPaths(std::getenv)) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (path.size() >= sizeof address.sun_path)
                continue;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (socket < 0)
                return nullptr;
            if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) ==
                0) {
                ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &kWriteLimit, sizeof kWriteLimit);
                return std::make_unique<UnixSocketStream>(socket);
            }
            ::close(socket);
        }
        return nullptr;
    }

    void idle(Clock::time_point until, const Wakeup &wakeup) override
    {
        pollfd entry{int(wakeup.handle()), POLLIN, 0};
        pollUntil(&entry, 1, until);
    }
};

} // namespace

std::unique_ptr<DiscordTransport> systemDiscordTransport()
{
    return std::make_unique<UnixSocketTransport>();
}

long thisProcessId()
{
    return long(::getpid());
}
