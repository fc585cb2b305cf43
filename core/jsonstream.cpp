#include "core/jsonstream.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

bool isWhitespace(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// A byte from the wire as a person can read it, without echoing what could break a line.
std::string shown(unsigned char byte)
{
    if (byte > ' ' && byte < 0x7f && byte != '\'')
        return std::string{'\'', char(byte), '\''};
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string{'0', 'x', kHex[byte >> 4], kHex[byte & 15]};
}

// Why a byte where a value must start, which is none of '{' and '[', breaks the stream.
std::string notAValueStart(unsigned char byte, std::uint64_t offset)
{
    const std::string at = " at byte " + std::to_string(offset);
    if (byte == '}' || byte == ']')
        return "a stray " + shown(byte) + at;
    const std::string_view where = ", where an object or an array must start";
    if (byte == '"' || byte == '-' || (byte >= '0' && byte <= '9') || byte == 't' || byte == 'f' ||
        byte == 'n')
        return "a bare string, number or literal" + at + std::string(where);
    return "bytes that are not JSON: " + shown(byte) + at + std::string(where);
}

// The most room kept between values: a buffer that grew for a larger value is given back once
// that value is out, so that one large value does not keep its memory for the rest of the
// connection.
constexpr std::size_t kKeptCapacity = 64 * 1024;

} // namespace

std::optional<std::string> JsonStreamSplitter::feed(std::string_view bytes,
                                                    const ValueSink &onValue)
{
    if (m_state == State::Broken)
        return std::nullopt;
    // Where the value in progress starts in these bytes, when it starts in them.
    std::size_t valueStart = m_state == State::Between ? std::string_view::npos : 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (m_state == State::Between) {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            if (isWhitespace(byte)) {
                ++at;
                continue;
            }
            if (byte != '{' && byte != '[')
                return breakStream(notAValueStart(byte, m_fed + at));
            valueStart = at;
            m_valueOffset = m_fed + at;
            m_valueSize = 0;
            m_state = State::Value;
        }
        const std::size_t end =
            frame(bytes, at, std::min(bytes.size(), at + (kLargestValue - m_valueSize)));
        m_valueSize += end - at;
        at = end;
        if (m_depth > kDeepestNesting) {
            return breakStream("values nested deeper than " + std::to_string(kDeepestNesting) +
                               " levels, at byte " + std::to_string(m_fed + at - 1));
        }
        if (m_state != State::Between) {
            if (at < bytes.size())
                return breakStream("a value longer than " + std::to_string(kLargestValue) +
                                   " bytes");
            break;
        }
        const std::string_view inFeed = bytes.substr(valueStart, at - valueStart);
        valueStart = std::string_view::npos;
        std::optional<std::string> unread;
        if (m_partial.empty()) {
            unread = read(inFeed, onValue);
        } else {
            keep(inFeed);
            unread = read(m_partial, onValue);
            release();
        }
        if (unread)
            return breakStream(std::move(*unread));
    }
    if (valueStart != std::string_view::npos)
        keep(bytes.substr(valueStart));
    m_fed += bytes.size();
    return std::nullopt;
}

std::size_t JsonStreamSplitter::frame(std::string_view bytes, std::size_t at, std::size_t end)
{
    while (at < end) {
        if (m_state == State::String) {
            // Most of a value is text inside strings: skip it in one go.
            while (at < end && bytes[at] != '"' && bytes[at] != '\\')
                ++at;
            if (at == end)
                break;
            m_state = bytes[at++] == '"' ? State::Value : State::Escape;
            continue;
        }
        const char byte = bytes[at++];
        if (m_state == State::Escape) {
            m_state = State::String;
        } else if (byte == '"') {
            m_state = State::String;
        } else if (byte == '{' || byte == '[') {
            if (++m_depth > kDeepestNesting)
                break;
        } else if ((byte == '}' || byte == ']') && --m_depth == 0) {
            m_state = State::Between;
            break;
        }
    }
    return at;
}

std::optional<std::string> JsonStreamSplitter::read(std::string_view bytes,
                                                    const ValueSink &onValue) const
{
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::parse_error &error) {
        // The byte, counted from 1, that the reader could not take: within the value, since a
        // value ends at its closing bracket, and bounded so that no count could read past it.
        const std::size_t at = std::min<std::size_t>(error.byte, bytes.size()) - 1;
        return "bytes that are not JSON: " + shown(static_cast<unsigned char>(bytes[at])) +
               " at byte " + std::to_string(m_valueOffset + at);
    } catch (const nlohmann::json::out_of_range &) {
        return "a number beyond the range of a double, in the value at byte " +
               std::to_string(m_valueOffset);
    }
    onValue(bytes, value);
    return std::nullopt;
}

std::optional<std::string> JsonStreamSplitter::breakStream(std::string fault)
{
    release();
    m_state = State::Broken;
    return fault;
}

void JsonStreamSplitter::keep(std::string_view part)
{
    // The buffer doubles while the value is small; past that, it takes room for the largest value
    // at once, so that it never holds more, nor two large buffers while it grows. The size check
    // has already refused a value beyond the largest.
    const std::size_t needed = m_partial.size() + part.size();
    if (needed > m_partial.capacity()) {
        m_partial.reserve(needed <= kKeptCapacity ? std::max(needed, 2 * m_partial.capacity())
                                                  : kLargestValue);
    }
    m_partial.append(part);
}

void JsonStreamSplitter::release()
{
    if (m_partial.capacity() > kKeptCapacity)
        std::string().swap(m_partial);
    else
        m_partial.clear();
}
