#include "nowplaying/httpexchange.h"

#include "nowplaying/httprequest.h"
#include "nowplaying/replyreader.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>
#include <optional>

#ifdef Q_OS_WIN
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace {

struct Endpoint
{
    QHostAddress address;
    quint16 port = 0;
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
        const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> results(found, &freeaddrinfo);
        Endpoint endpoint;
        endpoint.address.setAddress(found->ai_addr);
        endpoint.port =
            endpoint.address.protocol() == QAbstractSocket::IPv4Protocol
                ? ntohs(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_port)
                : ntohs(reinterpret_cast<const sockaddr_in6 *>(found->ai_addr)->sin6_port);
        return endpoint;
    }
    return std::nullopt;
}

bool readReply(QTcpSocket &socket, ReplyReader &reader, std::chrono::milliseconds waitLimit)
{
    while (true) {
        const bool gotBytes = socket.waitForReadyRead(int(waitLimit.count()));
        ReplyReader::Progress progress = reader.feed(socket.readAll());
        if (progress == ReplyReader::Progress::NeedMore && !gotBytes) {
            if (socket.error() != QAbstractSocket::RemoteHostClosedError)
                return false; // silent for too long, or the connection broke
            progress = reader.finishAtClose();
        }
        if (progress != ReplyReader::Progress::NeedMore)
            return progress == ReplyReader::Progress::Complete;
    }
}

} // namespace

bool HttpGetToStream(QByteArrayView url, QByteArray &stream, std::chrono::milliseconds waitLimit)
{
    stream.clear();
    const std::optional<HttpTarget> target = parseUrl(url);
    if (!target)
        return false;
    const std::optional<Endpoint> endpoint = resolve(target->host, target->port);
    if (!endpoint)
        return false;

    // Connecting and sending have no limit of their own: the operating system decides.
    QTcpSocket socket;
    socket.connectToHost(endpoint->address, endpoint->port);
    if (!socket.waitForConnected(-1))
        return false;
    const QByteArray request = requestBytes(*target);
    if (socket.write(request) != request.size())
        return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(-1))
            return false;
    }

    ReplyReader reader;
    if (!readReply(socket, reader, waitLimit))
        return false;
    stream = reader.body();
    return true;
}
