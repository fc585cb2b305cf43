#pragma once

#include "nowplaying/httpexchange.h"

#include <QByteArray>
#include <QByteArrayList>

#include <chrono>
#include <functional>

class XbmcWindowProbe;

using CaptionWriter = std::function<void(const QByteArray &caption)>;

// One look at what XBMC plays: probe for its window, fetch the currently-playing reply, keep its
// lines and write the now-playing text after each line, so the last write stands for the reply.
class PollCycle
{
public:
    explicit PollCycle(XbmcWindowProbe &probe,
                       std::chrono::milliseconds replyWaitLimit = kReplyWaitLimit)
        : m_probe(probe), m_replyWaitLimit(replyWaitLimit)
    {}

    // A failed fetch leaves the caption and the line store as they were.
    void run(QByteArrayView url, QByteArrayList &lineStore,
             const CaptionWriter &writeCaption) const;

private:
    XbmcWindowProbe &m_probe;
    std::chrono::milliseconds m_replyWaitLimit;
};
