#include "nowplaying/httpexchange.h"

#include "nowplaying/httprequest.h"
#include "nowplaying/replyreader.h"
#include "nowplaying/tcpconnection.h"

#include <optional>

bool HttpGetToStream(QByteArrayView url, QByteArray &stream, std::chrono::milliseconds waitLimit)
{
    stream.clear();
    const std::optional<HttpTarget> target = parseUrl(url);
    if (!target)
        return false;
    const std::unique_ptr<TcpConnection> connection =
        TcpConnection::open(target->host, target->port);
    if (!connection || !connection->sendAll(requestBytes(*target)))
        return false;

    ReplyReader reader;
    char buffer[16 * 1024];
    while (true) {
        const qsizetype received = connection->receive(buffer, sizeof buffer, waitLimit);
        if (received < 0)
            return false; // silent for too long, or the connection broke
        const ReplyReader::Progress progress =
            received > 0 ? reader.feed(QByteArrayView(buffer, received)) : reader.finishAtClose();
        if (progress == ReplyReader::Progress::Failed)
            return false;
        if (progress == ReplyReader::Progress::Complete) {
            stream = reader.body();
            return true;
        }
    }
}
