#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Where one currently-playing request goes and what it asks for, read from the URL text that
// the host and port settings make.
struct HttpTarget
{
    QByteArray host; // without the brackets of an IPv6 literal
    QByteArray port; // the service exactly as typed: name resolution gives it its meaning
    QByteArray uri;
    bool ipv6Literal = false;
    bool hasCredentials = false;
    QByteArray user;
    QByteArray password;
};

QByteArray currentlyPlayingUrl(QByteArrayView host, QByteArrayView port);

// No value when the URL names a scheme that needs encryption, which we cannot speak.
std::optional<HttpTarget> parseUrl(QByteArrayView url);

QByteArray requestBytes(const HttpTarget &target);
