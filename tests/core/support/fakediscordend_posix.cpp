#include "fakediscordend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

using Clock = std::chrono::steady_clock;

struct FakeDiscordEnd::Impl
{
    std::string folder;
    std::string path;
    int listener = -1;
    int client = -1;

    bool readable(int socket, Clock::time_point deadline)
    {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{socket, POLLIN, 0};
        return ::poll(&entry, 1, int(left > 0 ? left : 0)) > 0;
    }
};

FakeDiscordEnd::FakeDiscordEnd() : m_impl(std::make_unique<Impl>())
{
    char folder[] = "/tmp/quillcast-test-discord.XXXXXX";
    if (!::mkdtemp(folder))
        throw std::runtime_error("cannot make a folder");
    m_impl->folder = folder;
    m_impl->path = m_impl->folder + "/discord-ipc-0";
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    m_impl->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, m_impl->path.c_str());
    if (::bind(m_impl->listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_impl->listener, 1) != 0)
        throw std::runtime_error("cannot listen on " + m_impl->path);
}

FakeDiscordEnd::~FakeDiscordEnd()
{
    if (m_impl->client >= 0)
        ::close(m_impl->client);
    ::close(m_impl->listener);
    ::unlink(m_impl->path.c_str());
    ::rmdir(m_impl->folder.c_str());
}

bool FakeDiscordEnd::accept(std::chrono::milliseconds limit)
{
    if (!m_impl->readable(m_impl->listener, Clock::now() + limit))
        return false;
    m_impl->client = ::accept4(m_impl->listener, nullptr, nullptr, SOCK_CLOEXEC);
    return m_impl->client >= 0;
}

bool FakeDiscordEnd::connectedWithin(std::chrono::milliseconds limit)
{
    return m_impl->readable(m_impl->listener, Clock::now() + limit);
}

bool FakeDiscordEnd::write(const std::string &bytes)
{
    return ::send(m_impl->client, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           ssize_t(bytes.size());
}

void FakeDiscordEnd::close()
{
    ::close(m_impl->client);
    m_impl->client = -1;
}

std::optional<std::string> FakeDiscordEnd::read(std::size_t size, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    std::string bytes;
    while (bytes.size() < size) {
        if (!m_impl->readable(m_impl->client, deadline))
            return std::nullopt;
        char chunk[4096];
        const ssize_t got =
            ::recv(m_impl->client, chunk, std::min(sizeof chunk, size - bytes.size()), 0);
        if (got <= 0)
            return std::nullopt;
        bytes.append(chunk, std::size_t(got));
    }
    return bytes;
}

bool FakeDiscordEnd::closedByPeer(std::chrono::milliseconds limit)
{
    char byte;
    return m_impl->readable(m_impl->client, Clock::now() + limit) &&
           ::recv(m_impl->client, &byte, 1, 0) == 0;
}
