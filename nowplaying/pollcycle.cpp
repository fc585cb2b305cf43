#include "nowplaying/pollcycle.h"

#include "nowplaying/replytext.h"
#include "nowplaying/windowprobe.h"

void PollCycle::run(QByteArrayView url, QByteArrayList &lineStore,
                    const CaptionWriter &writeCaption) const
{
    if (!m_probe.xbmcWindowExists()) {
        writeCaption(kProductName.toByteArray());
        return;
    }
    QByteArray stream;
    if (!HttpGetToStream(url, stream, m_replyWaitLimit))
        return;
    lineStore = replyLines(stream);
    ReplyFields fields;
    for (const QByteArray &line : std::as_const(lineStore)) {
        readFieldLine(line, fields);
        writeCaption(nowPlayingText(fields));
    }
}
