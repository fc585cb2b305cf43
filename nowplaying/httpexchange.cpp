#include "nowplaying/httpexchange.h"

#include "nowplaying/httprequest.h"
#include "nowplaying/replyreader.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The exchange is a handful of system calls on one blocking socket: anything more (an event
// loop, socket notifiers, buffering objects) only adds to each cycle's cost.
#ifdef Q_OS_WIN
using NativeSocket = SOCKET;
constexpr NativeSocket kNoSocket = INVALID_SOCKET;
constexpr int kSocketType = SOCK_STREAM;
constexpr int kSendFlags = 0;
using PollEntry = WSAPOLLFD;

int closeSocket(NativeSocket socket)
{
    return closesocket(socket);
}
int pollOne(PollEntry &entry, int timeoutMs)
{
    return WSAPoll(&entry, 1, timeoutMs);
}
bool interrupted()
{
    return WSAGetLastError() == WSAEINTR;
}
// Winsock must be started once before its first use; it stays up for the life of the process.
bool socketsReady()
{
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}
#else
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
constexpr int kSocketType = SOCK_STREAM | SOCK_CLOEXEC; // the browser that About starts gets none
constexpr int kSendFlags = MSG_NOSIGNAL; // a peer that is gone makes a failure, not a SIGPIPE
using PollEntry = pollfd;

int closeSocket(NativeSocket socket)
{
    return ::close(socket);
}
int pollOne(PollEntry &entry, int timeoutMs)
{
    return ::poll(&entry, 1, timeoutMs);
}
bool interrupted()
{
    return errno == EINTR;
}
bool socketsReady()
{
    return true;
}
#endif

class Socket
{
public:
    explicit Socket(int family) : m_socket(::socket(family, kSocketType, IPPROTO_TCP)) {}
    ~Socket()
    {
        if (m_socket != kNoSocket)
            closeSocket(m_socket);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    bool isOpen() const { return m_socket != kNoSocket; }
    NativeSocket native() const { return m_socket; }

private:
    NativeSocket m_socket;
};

struct Endpoint
{
    sockaddr_storage address{};
    socklen_t length = 0;
};

// The port text is a service for the resolver: "080" is port 80, "http" is whatever the
// system says. IPv4 is asked first, IPv6 only when that finds nothing, and only the first
// address is used.
std::optional<Endpoint> resolve(const QByteArray &host, const QByteArray &service)
{
    for (const int family : {AF_INET, AF_INET6}) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host.constData(), service.constData(), &hints, &found) != 0)
            continue;
        Endpoint endpoint;
        endpoint.length = socklen_t(std::min<size_t>(found->ai_addrlen, sizeof endpoint.address));
        std::memcpy(&endpoint.address, found->ai_addr, endpoint.length);
        freeaddrinfo(found);
        return endpoint;
    }
    return std::nullopt;
}

// Waits for `events` on the socket; a negative limit waits as long as it takes.
int waitFor(const Socket &socket, short events, int limitMs)
{
    PollEntry entry{};
    entry.fd = socket.native();
    entry.events = events;
    int ready;
    while ((ready = pollOne(entry, limitMs)) < 0 && interrupted()) {
    }
    return ready;
}

// Connecting has no limit of its own: the operating system decides when it gives up.
bool connectTo(const Socket &socket, const Endpoint &endpoint)
{
    if (::connect(socket.native(), reinterpret_cast<const sockaddr *>(&endpoint.address),
                  endpoint.length) == 0)
        return true;
    if (!interrupted())
        return false;
    // Interrupted by a signal, the connection attempt goes on; its outcome is the answer.
    if (waitFor(socket, POLLOUT, -1) <= 0)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(socket.native(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error),
                      &length) == 0 &&
           error == 0;
}

bool sendAll(const Socket &socket, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const auto sent = ::send(socket.native(), bytes.data(), int(bytes.size()), kSendFlags);
        if (sent < 0 && interrupted())
            continue;
        if (sent <= 0)
            return false;
        bytes = bytes.sliced(sent);
    }
    return true;
}

bool readReply(const Socket &socket, ReplyReader &reader, std::chrono::milliseconds waitLimit)
{
    const int limitMs = int(std::clamp<qint64>(waitLimit.count(), 0, INT_MAX));
    char buffer[16 * 1024];
    while (true) {
        if (waitFor(socket, POLLIN, limitMs) <= 0)
            return false; // silent for too long
        const auto received = ::recv(socket.native(), buffer, int(sizeof buffer), 0);
        if (received < 0 && interrupted())
            continue;
        if (received < 0)
            return false; // the connection broke
        const ReplyReader::Progress progress =
            received > 0 ? reader.feed(QByteArrayView(buffer, received)) : reader.finishAtClose();
        if (progress != ReplyReader::Progress::NeedMore)
            return progress == ReplyReader::Progress::Complete;
    }
}

} // namespace

bool HttpGetToStream(QByteArrayView url, QByteArray &stream, std::chrono::milliseconds waitLimit)
{
    stream.clear();
    const std::optional<HttpTarget> target = parseUrl(url);
    if (!target || !socketsReady())
        return false;
    const std::optional<Endpoint> endpoint = resolve(target->host, target->port);
    if (!endpoint)
        return false;

    const Socket socket(endpoint->address.ss_family);
    if (!socket.isOpen() || !connectTo(socket, *endpoint) ||
        !sendAll(socket, requestBytes(*target)))
        return false;

    ReplyReader reader;
    if (!readReply(socket, reader, waitLimit))
        return false;
    stream = reader.body();
    return true;
}
