#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Reads an HTTP/1.0-style reply as it arrives, chunk by chunk, and yields its body.
// The status code is not judged: a 404 page is a body like any other.
class ReplyReader
{
public:
    enum class Progress
    {
        NeedMore,
        Complete,
        Failed
    };

    // XBMC answers in a few kilobytes; a peer that sends more is not one we can trust.
    static constexpr qsizetype kDefaultCap = 1024 * 1024;

    explicit ReplyReader(qsizetype cap = kDefaultCap) : m_cap(cap) {}

    Progress feed(QByteArrayView bytes);
    // The peer has closed the connection.
    Progress finishAtClose();

    const QByteArray &body() const { return m_body; }

private:
    enum class Phase
    {
        StatusLine,
        InterimHeaders,
        Headers,
        FixedBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        BodyUntilClose,
        Done,
        Broken,
    };

    void parse();
    bool takeLine(QByteArrayView &line);
    bool takeBodyBytes();
    void readStatusLine(QByteArrayView line);
    void readHeaderLine(QByteArrayView line);
    void readChunkSize(QByteArrayView line);
    Phase bodyPhase();
    Progress progress() const;

    const qsizetype m_cap;
    qsizetype m_received = 0;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    Phase m_phase = Phase::StatusLine;
    int m_status = 0;
    qsizetype m_contentLength = -1;
    bool m_chunked = false;
    qsizetype m_bytesLeft = 0;
    QByteArray m_body;
};
