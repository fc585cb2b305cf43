#include "core/replyreader.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool startsWithCaseless(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return upper(a) == upper(b); });
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The value of a header line is what follows its first blank.
std::string_view valueAfterBlank(std::string_view line)
{
    const std::size_t blank = line.find(' ');
    return blank != std::string_view::npos ? trimmed(line.substr(blank + 1)) : std::string_view();
}

// Digits only, and the number must fit; anything else is no number.
template <typename Number> bool parseNumber(std::string_view text, Number &value, int base)
{
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    return !text.empty() && error == std::errc() && stop == end;
}

bool isDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

ReplyReader::Progress ReplyReader::feed(std::string_view bytes)
{
    if (m_phase == Phase::Done || m_phase == Phase::Broken)
        return progress();
    m_buffer.append(bytes);
    parse();
    m_received += m_pos;
    m_buffer.erase(0, m_pos);
    m_pos = 0;
    // A reply may arrive whole in one piece, so the cap is checked after parsing too; bytes
    // still waiting for their line end count, bytes after the end of a complete reply do not.
    const std::size_t replyBytes = m_received + (m_phase == Phase::Done ? 0 : m_buffer.size());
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

bool ReplyReader::takeLine(std::string_view &line)
{
    const std::size_t end = m_buffer.find('\n', m_pos);
    if (end == std::string::npos)
        return false;
    line = std::string_view(m_buffer).substr(m_pos, end - m_pos);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    m_pos = end + 1;
    return true;
}

// Moves up to m_bytesLeft buffered bytes into the body; true once all have come.
bool ReplyReader::takeBodyBytes()
{
    const std::size_t available = std::min(m_bytesLeft, m_buffer.size() - m_pos);
    m_body.append(m_buffer, m_pos, available);
    m_pos += available;
    m_bytesLeft -= available;
    return m_bytesLeft == 0;
}

void ReplyReader::parse()
{
    std::string_view line;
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
            if (line.empty())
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
            if (line.empty())
                m_phase = Phase::Done;
            break;
        case Phase::BodyUntilClose:
            m_body.append(m_buffer, m_pos);
            m_pos = m_buffer.size();
            return;
        case Phase::Done:
        case Phase::Broken:
            return;
        }
    }
}

void ReplyReader::readStatusLine(std::string_view line)
{
    if (line.empty())
        return;
    if (!startsWithCaseless(line, "HTTP/")) {
        // No status line: what came is the start of the body, which runs until the peer closes.
        m_body.append(line).append("\r\n");
        m_phase = Phase::BodyUntilClose;
        return;
    }
    std::string_view code = valueAfterBlank(line);
    code = code.substr(0, code.find(' '));
    if (!parseNumber(code, m_status, 10))
        m_status = 0;
    m_phase = m_status == 100 ? Phase::InterimHeaders : Phase::Headers;
}

void ReplyReader::readHeaderLine(std::string_view line)
{
    if (line.empty()) {
        m_phase = bodyPhase();
    } else if (startsWithCaseless(line, "CONTENT-LENGTH:")) {
        // Digits too many to hold still announce a length, one beyond any cap.
        const std::string_view value = valueAfterBlank(line);
        if (!parseNumber(value, m_contentLength, 10))
            m_contentLength = isDigits(value) ? std::numeric_limits<long long>::max() : -1;
    } else if (startsWithCaseless(line, "TRANSFER-ENCODING:")) {
        std::string value(valueAfterBlank(line));
        std::ranges::transform(value, value.begin(), upper);
        m_chunked = value.find("CHUNKED") != std::string::npos;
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
    if (static_cast<unsigned long long>(m_contentLength) > m_cap)
        return Phase::Broken;
    m_bytesLeft = static_cast<std::size_t>(m_contentLength);
    return Phase::FixedBody;
}

void ReplyReader::readChunkSize(std::string_view line)
{
    const std::string_view size = trimmed(line.substr(0, line.find(';')));
    if (!parseNumber(size, m_bytesLeft, 16) || m_bytesLeft > m_cap) {
        m_phase = Phase::Broken;
        return;
    }
    m_phase = m_bytesLeft == 0 ? Phase::Trailers : Phase::ChunkData;
}
