#include "nowplaying/replyreader.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

bool startsWithCaseless(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() >= prefix.size() &&
           qstrnicmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The value of a header line is what follows its first blank.
QByteArrayView valueAfterBlank(QByteArrayView line)
{
    const qsizetype blank = line.indexOf(' ');
    return blank >= 0 ? line.sliced(blank + 1).trimmed() : QByteArrayView();
}

// Digits only, and the number must fit; anything else is no number.
template <typename Number> bool parseNumber(QByteArrayView text, Number &value, int base)
{
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    return !text.isEmpty() && error == std::errc() && stop == end;
}

bool isDigits(QByteArrayView text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

ReplyReader::Progress ReplyReader::feed(QByteArrayView bytes)
{
    if (m_phase == Phase::Done || m_phase == Phase::Broken)
        return progress();
    m_buffer.append(bytes);
    parse();
    m_received += m_pos;
    m_buffer.remove(0, m_pos);
    m_pos = 0;
    // A reply may arrive whole in one piece, so the cap is checked after parsing too; bytes
    // still waiting for their line end count, bytes after the end of a complete reply do not.
    const qsizetype replyBytes = m_received + (m_phase == Phase::Done ? 0 : m_buffer.size());
    if (replyBytes > m_cap)
        m_phase = Phase::Broken;
    return progress();
}

ReplyReader::Progress ReplyReader::finishAtClose()
{
    if (m_phase == Phase::BodyUntilClose)
        m_phase = Phase::Done;
    else if (m_phase != Phase::Done)
        m_phase = Phase::Broken;
    return progress();
}

ReplyReader::Progress ReplyReader::progress() const
{
    switch (m_phase) {
    case Phase::Done:
        return Progress::Complete;
    case Phase::Broken:
        return Progress::Failed;
    default:
        return Progress::NeedMore;
    }
}

bool ReplyReader::takeLine(QByteArrayView &line)
{
    const qsizetype end = m_buffer.indexOf('\n', m_pos);
    if (end < 0)
        return false;
    line = QByteArrayView(m_buffer).sliced(m_pos, end - m_pos);
    if (line.endsWith('\r'))
        line.chop(1);
    m_pos = end + 1;
    return true;
}

// Moves up to m_bytesLeft buffered bytes into the body; true once all have come.
bool ReplyReader::takeBodyBytes()
{
    const qsizetype available = qMin(m_bytesLeft, m_buffer.size() - m_pos);
    m_body.append(QByteArrayView(m_buffer).sliced(m_pos, available));
    m_pos += available;
    m_bytesLeft -= available;
    return m_bytesLeft == 0;
}

void ReplyReader::parse()
{
    QByteArrayView line;
    while (true) {
        switch (m_phase) {
        case Phase::StatusLine:
            if (!takeLine(line))
                return;
            readStatusLine(line);
            break;
        case Phase::InterimHeaders:
            if (!takeLine(line))
                return;
            if (line.isEmpty())
                m_phase = Phase::StatusLine;
            break;
        case Phase::Headers:
            if (!takeLine(line))
                return;
            readHeaderLine(line);
            break;
        case Phase::FixedBody:
            if (!takeBodyBytes())
                return;
            m_phase = Phase::Done;
            break;
        case Phase::ChunkSize:
            if (!takeLine(line))
                return;
            readChunkSize(line);
            break;
        case Phase::ChunkData:
            if (!takeBodyBytes())
                return;
            m_phase = Phase::ChunkDataEnd;
            break;
        case Phase::ChunkDataEnd:
            if (!takeLine(line))
                return;
            m_phase = Phase::ChunkSize;
            break;
        case Phase::Trailers:
            if (!takeLine(line))
                return;
            if (line.isEmpty())
                m_phase = Phase::Done;
            break;
        case Phase::BodyUntilClose:
            m_body.append(QByteArrayView(m_buffer).sliced(m_pos));
            m_pos = m_buffer.size();
            return;
        case Phase::Done:
        case Phase::Broken:
            return;
        }
    }
}

void ReplyReader::readStatusLine(QByteArrayView line)
{
    if (line.isEmpty())
        return;
    if (!startsWithCaseless(line, "HTTP/")) {
        // No status line: what came is the start of the body, which runs until the peer closes.
        m_body.append(line).append("\r\n");
        m_phase = Phase::BodyUntilClose;
        return;
    }
    QByteArrayView code = valueAfterBlank(line);
    if (const qsizetype blank = code.indexOf(' '); blank >= 0)
        code = code.first(blank);
    if (!parseNumber(code, m_status, 10))
        m_status = 0;
    m_phase = m_status == 100 ? Phase::InterimHeaders : Phase::Headers;
}

void ReplyReader::readHeaderLine(QByteArrayView line)
{
    if (line.isEmpty()) {
        m_phase = bodyPhase();
    } else if (startsWithCaseless(line, "CONTENT-LENGTH:")) {
        // Digits too many to hold still announce a length, one beyond any cap.
        const QByteArrayView value = valueAfterBlank(line);
        if (!parseNumber(value, m_contentLength, 10))
            m_contentLength = isDigits(value) ? std::numeric_limits<qsizetype>::max() : -1;
    } else if (startsWithCaseless(line, "TRANSFER-ENCODING:")) {
        m_chunked = valueAfterBlank(line).toByteArray().toUpper().contains("CHUNKED");
    }
}

ReplyReader::Phase ReplyReader::bodyPhase()
{
    if (m_status == 204 || m_status == 304)
        return Phase::Done;
    if (m_chunked)
        return Phase::ChunkSize;
    if (m_contentLength < 0)
        return Phase::BodyUntilClose;
    if (m_contentLength > m_cap)
        return Phase::Broken;
    m_bytesLeft = m_contentLength;
    return Phase::FixedBody;
}

void ReplyReader::readChunkSize(QByteArrayView line)
{
    QByteArrayView size = line;
    if (const qsizetype extension = size.indexOf(';'); extension >= 0)
        size = size.first(extension);
    if (!parseNumber(size.trimmed(), m_bytesLeft, 16) || m_bytesLeft < 0 || m_bytesLeft > m_cap) {
        m_phase = Phase::Broken;
        return;
    }
    m_phase = m_bytesLeft == 0 ? Phase::Trailers : Phase::ChunkData;
}
