#include "nowplaying/httprequest.h"

namespace {

constexpr QByteArrayView kCurrentlyPlayingPath = "/xbmcCmds/xbmcHttp?command=getcurrentlyplaying";
constexpr QByteArrayView kDefaultPort = "80";

QByteArray percentDecoded(QByteArrayView text)
{
    return QByteArray::fromPercentEncoding(text.toByteArray());
}

} // namespace

QByteArray currentlyPlayingUrl(QByteArrayView host, QByteArrayView port)
{
    QByteArray url;
    url.reserve(host.size() + 1 + port.size() + kCurrentlyPlayingPath.size());
    url.append(host).append(':').append(port).append(kCurrentlyPlayingPath);
    return url;
}

std::optional<HttpTarget> parseUrl(QByteArrayView url)
{
    if (const qsizetype schemeEnd = url.indexOf("://"); schemeEnd >= 0) {
        if (url.first(schemeEnd).toByteArray().compare("https", Qt::CaseInsensitive) == 0)
            return std::nullopt;
        url = url.sliced(schemeEnd + 3);
    }

    HttpTarget target;
    const qsizetype pathStart = url.indexOf('/');
    QByteArrayView authority = pathStart >= 0 ? url.first(pathStart) : url;
    target.uri = pathStart >= 0 ? url.sliced(pathStart).toByteArray() : QByteArray("/");

    if (const qsizetype at = authority.lastIndexOf('@'); at >= 0) {
        const QByteArrayView userInfo = authority.first(at);
        const qsizetype colon = userInfo.indexOf(':');
        target.hasCredentials = true;
        target.user = percentDecoded(colon >= 0 ? userInfo.first(colon) : userInfo);
        target.password = colon >= 0 ? percentDecoded(userInfo.sliced(colon + 1)) : QByteArray();
        authority = authority.sliced(at + 1);
    }

    target.port = kDefaultPort.toByteArray();
    const qsizetype bracketEnd = authority.startsWith('[') ? authority.indexOf(']') : -1;
    if (bracketEnd >= 0) {
        target.ipv6Literal = true;
        target.host = authority.sliced(1, bracketEnd - 1).toByteArray();
        const QByteArrayView rest = authority.sliced(bracketEnd + 1);
        if (rest.startsWith(':'))
            target.port = rest.sliced(1).toByteArray();
    } else if (const qsizetype colon = authority.indexOf(':'); colon >= 0) {
        target.host = authority.first(colon).toByteArray();
        target.port = authority.sliced(colon + 1).toByteArray();
    } else {
        target.host = authority.toByteArray();
    }
    if (target.host.isEmpty())
        target.host = "localhost";
    return target;
}

QByteArray requestBytes(const HttpTarget &target)
{
    QByteArray request;
    request.reserve(256);
    request.append("GET ").append(target.uri).append(" HTTP/1.0\r\n");

    request.append("Host: ");
    if (target.ipv6Literal)
        request.append('[').append(target.host).append(']');
    else
        request.append(target.host);
    if (target.port != kDefaultPort)
        request.append(':').append(target.port);
    request.append("\r\n");

    if (target.hasCredentials) {
        const QByteArray userPass = target.user + ':' + target.password;
        request.append("Authorization: Basic ").append(userPass.toBase64()).append("\r\n");
    }
    request.append("Keep-Alive: 300\r\n"
                   "Connection: keep-alive\r\n"
                   "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"
                   "\r\n");
    return request;
}
