#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>

// How long one wait for the next bytes from XBMC may last; a slow but steady peer is no failure.
inline constexpr std::chrono::milliseconds kReplyWaitLimit{90000};

// One GET of the URL text, synchronously. On success `stream` holds the reply body exactly as
// received; on failure (no such host, refused, cut short, silent too long) it holds nothing.
bool HttpGetToStream(QByteArrayView url, QByteArray &stream,
                     std::chrono::milliseconds waitLimit = kReplyWaitLimit);
