#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads an HTTP/1.0-style reply as it arrives, chunk by chunk, and yields its body.
// The status code is not judged here: a 404 page is a body like any other.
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
    static constexpr std::size_t kDefaultCap = 1024 * 1024;

    explicit ReplyReader(std::size_t cap = kDefaultCap) : m_cap(cap) {}

    Progress feed(std::string_view bytes);
    // The peer has closed the connection.
    Progress finishAtClose();

    const std::string &body() const { return m_body; }
    // The status code of the final status line; 0 when there was none.
    int status() const { return m_status; }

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
    bool takeLine(std::string_view &line);
    bool takeBodyBytes();
    void readStatusLine(std::string_view line);
    void readHeaderLine(std::string_view line);
    void readChunkSize(std::string_view line);
    Phase bodyPhase();
    Progress progress() const;

    const std::size_t m_cap;
    std::size_t m_received = 0;
    std::string m_buffer;
    std::size_t m_pos = 0;
    Phase m_phase = Phase::StatusLine;
    int m_status = 0;
    long long m_contentLength = -1;
    bool m_chunked = false;
    std::size_t m_bytesLeft = 0;
    std::string m_body;
};
