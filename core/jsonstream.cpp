#include "core/jsonstream.h"

#include <algorithm>

namespace {

bool isWhitespace(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool isDigit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

int hexValue(unsigned char byte)
{
    if (isDigit(byte))
        return byte - '0';
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    return -1;
}

// Where the run of string bytes from `at` that change no state ends: anything but a quote, a
// backslash, a control character or a byte of a multi-byte character.
std::size_t plainStringEnd(std::string_view bytes, std::size_t at, std::size_t limit)
{
    while (at < limit) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80)
            break;
        ++at;
    }
    return at;
}

// A byte from the wire as a person can read it, without echoing what could break a line.
std::string shown(unsigned char byte)
{
    if (byte > ' ' && byte < 0x7f && byte != '\'')
        return std::string{'\'', char(byte), '\''};
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string{'0', 'x', kHex[byte >> 4], kHex[byte & 15]};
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
    const auto breakStream = [this] {
        release();
        m_state = State::Broken;
        return std::move(m_fault);
    };
    // Where the value in progress starts in these bytes, when it starts in them.
    std::size_t valueStart = m_state == State::Between ? std::string_view::npos : 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (m_state == State::String) {
            // Most of a value is text inside strings, which needs no state: skip it in one go,
            // no further than the size limit allows.
            const std::size_t end = plainStringEnd(
                bytes, at, std::min(bytes.size(), at + (kLargestValue - m_valueSize)));
            m_valueSize += end - at;
            m_offset += end - at;
            at = end;
            if (at == bytes.size())
                break;
        }
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (m_state == State::Between) {
            if (isWhitespace(byte)) {
                ++at;
                ++m_offset;
                continue;
            }
            valueStart = at;
            m_valueSize = 0;
        }
        if (++m_valueSize > kLargestValue) {
            m_fault = "a value longer than " + std::to_string(kLargestValue) + " bytes";
            return breakStream();
        }
        if (!step(byte))
            return breakStream();
        ++at;
        ++m_offset;
        if (m_state != State::Between)
            continue;
        // The closing bracket of a top-level value.
        const std::string_view inFeed = bytes.substr(valueStart, at - valueStart);
        if (m_partial.empty()) {
            onValue(inFeed);
        } else {
            keep(inFeed);
            onValue(m_partial);
            release();
        }
        valueStart = std::string_view::npos;
    }
    if (valueStart != std::string_view::npos)
        keep(bytes.substr(valueStart));
    return std::nullopt;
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

bool JsonStreamSplitter::step(unsigned char byte)
{
    switch (m_state) {
    case State::Between:
        if (byte == '{' || byte == '[')
            return open(byte == '{');
        if (byte == '}' || byte == ']')
            return fail("a stray " + shown(byte) + " at byte " + std::to_string(m_offset));
        if (byte == '"' || byte == '-' || isDigit(byte) || byte == 't' || byte == 'f' ||
            byte == 'n') {
            return fail("a bare string, number or literal at byte " + std::to_string(m_offset) +
                        ", where an object or an array must start");
        }
        return fail(notJson(byte, "where an object or an array must start"));
    case State::Value:
    case State::ValueOrClose:
        if (isWhitespace(byte))
            return true;
        if (byte == ']' && m_state == State::ValueOrClose)
            return close(byte);
        return startValue(byte);
    case State::Key:
    case State::KeyOrClose:
        if (isWhitespace(byte))
            return true;
        if (byte == '}' && m_state == State::KeyOrClose)
            return close(byte);
        if (byte != '"')
            return fail(notJson(byte, "where a member's name must start"));
        m_state = State::String;
        m_stringIsKey = true;
        return true;
    case State::Colon:
        if (isWhitespace(byte))
            return true;
        if (byte != ':')
            return fail(notJson(byte, "where a ':' must follow a member's name"));
        m_state = State::Value;
        return true;
    case State::AfterValue:
        if (isWhitespace(byte))
            return true;
        if (byte == ',') {
            m_state = (m_objects >> (m_depth - 1)) & 1 ? State::Key : State::Value;
            return true;
        }
        if (byte == '}' || byte == ']')
            return close(byte);
        return fail(notJson(byte, "where a ',' or a closing bracket must come"));
    case State::String:
        return stringByte(byte);
    case State::LowSurrogateBackslash:
    case State::LowSurrogateU:
        if (byte != (m_state == State::LowSurrogateBackslash ? '\\' : 'u')) {
            return fail(
                "a string whose \\u escape of a high surrogate lacks its low one, at byte " +
                std::to_string(m_offset));
        }
        if (m_state == State::LowSurrogateBackslash) {
            m_state = State::LowSurrogateU;
            return true;
        }
        [[fallthrough]];
    case State::Escape:
        if (byte == 'u') {
            m_state = State::UnicodeEscape;
            m_pending = 4;
            m_codeUnit = 0;
            return true;
        }
        if (byte == '"' || byte == '\\' || byte == '/' || byte == 'b' || byte == 'f' ||
            byte == 'n' || byte == 'r' || byte == 't') {
            m_state = State::String;
            return true;
        }
        return fail(notJson(byte, "after a backslash in a string"));
    case State::UnicodeEscape: {
        const int digit = hexValue(byte);
        if (digit < 0)
            return fail(notJson(byte, "where a \\u escape needs a hexadecimal digit"));
        m_codeUnit = m_codeUnit << 4 | std::uint32_t(digit);
        return --m_pending == 0 ? unicodeEscapeDone() : true;
    }
    case State::Utf8Tail:
        if (byte < m_nextLow || byte > m_nextHigh) {
            return fail("a string that is not UTF-8, at byte " + std::to_string(m_offset) + " (" +
                        shown(byte) + ")");
        }
        m_nextLow = 0x80;
        m_nextHigh = 0xbf;
        if (--m_pending == 0)
            m_state = State::String;
        return true;
    case State::Minus:
        if (!isDigit(byte))
            return fail(notJson(byte, "where a number needs a digit"));
        m_state = byte == '0' ? State::Zero : State::Digits;
        return true;
    case State::Digits:
        if (isDigit(byte))
            return true;
        [[fallthrough]];
    case State::Zero:
        if (byte == '.') {
            m_state = State::Point;
            return true;
        }
        [[fallthrough]];
    case State::Fraction:
        if (m_state == State::Fraction && isDigit(byte))
            return true;
        if (byte == 'e' || byte == 'E') {
            m_state = State::Exponent;
            return true;
        }
        m_state = State::AfterValue;
        return step(byte);
    case State::Point:
        if (!isDigit(byte))
            return fail(notJson(byte, "where a number needs a digit after its point"));
        m_state = State::Fraction;
        return true;
    case State::Exponent:
        if (byte == '+' || byte == '-') {
            m_state = State::ExponentSign;
            return true;
        }
        [[fallthrough]];
    case State::ExponentSign:
        if (!isDigit(byte))
            return fail(notJson(byte, "where a number needs a digit in its exponent"));
        m_state = State::ExponentDigits;
        return true;
    case State::ExponentDigits:
        if (isDigit(byte))
            return true;
        m_state = State::AfterValue;
        return step(byte);
    case State::Literal:
        if (byte != static_cast<unsigned char>(*m_literalRest))
            return fail(notJson(byte, "inside true, false or null"));
        if (*++m_literalRest == '\0')
            m_state = State::AfterValue;
        return true;
    case State::Broken:
        break;
    }
    return true;
}

bool JsonStreamSplitter::startValue(unsigned char byte)
{
    switch (byte) {
    case '{':
    case '[':
        return open(byte == '{');
    case '"':
        m_state = State::String;
        m_stringIsKey = false;
        return true;
    case '-':
        m_state = State::Minus;
        return true;
    case '0':
        m_state = State::Zero;
        return true;
    case 't':
        m_literalRest = "rue";
        break;
    case 'f':
        m_literalRest = "alse";
        break;
    case 'n':
        m_literalRest = "ull";
        break;
    default:
        if (!isDigit(byte))
            return fail(notJson(byte, "where a value must start"));
        m_state = State::Digits;
        return true;
    }
    m_state = State::Literal;
    return true;
}

bool JsonStreamSplitter::open(bool object)
{
    if (m_depth == kDeepestNesting) {
        return fail("values nested deeper than " + std::to_string(kDeepestNesting) +
                    " levels, at byte " + std::to_string(m_offset));
    }
    const std::uint64_t bit = std::uint64_t{1} << m_depth;
    m_objects = object ? m_objects | bit : m_objects & ~bit;
    ++m_depth;
    m_state = object ? State::KeyOrClose : State::ValueOrClose;
    return true;
}

bool JsonStreamSplitter::close(unsigned char byte)
{
    const bool object = (m_objects >> (m_depth - 1)) & 1;
    if (byte != (object ? '}' : ']'))
        return fail(
            notJson(byte, object ? "where an object must close" : "where an array must close"));
    --m_depth;
    m_state = m_depth == 0 ? State::Between : State::AfterValue;
    return true;
}

bool JsonStreamSplitter::stringByte(unsigned char byte)
{
    if (byte == '"') {
        m_state = m_stringIsKey ? State::Colon : State::AfterValue;
        return true;
    }
    if (byte == '\\') {
        m_state = State::Escape;
        return true;
    }
    if (byte < 0x20) {
        return fail("a control character (" + shown(byte) + ") inside a string, at byte " +
                    std::to_string(m_offset));
    }
    if (byte < 0x80)
        return true;
    // The lead byte of a UTF-8 sequence: how many bytes follow, and the range of the first of
    // them, which rules out overlong forms, surrogates and anything above U+10FFFF.
    m_nextLow = 0x80;
    m_nextHigh = 0xbf;
    if (byte >= 0xc2 && byte <= 0xdf) {
        m_pending = 1;
    } else if (byte >= 0xe0 && byte <= 0xef) {
        m_pending = 2;
        if (byte == 0xe0)
            m_nextLow = 0xa0;
        else if (byte == 0xed)
            m_nextHigh = 0x9f;
    } else if (byte >= 0xf0 && byte <= 0xf4) {
        m_pending = 3;
        if (byte == 0xf0)
            m_nextLow = 0x90;
        else if (byte == 0xf4)
            m_nextHigh = 0x8f;
    } else {
        return fail("a string that is not UTF-8, at byte " + std::to_string(m_offset) + " (" +
                    shown(byte) + ")");
    }
    m_state = State::Utf8Tail;
    return true;
}

bool JsonStreamSplitter::fail(std::string reason)
{
    m_fault = std::move(reason);
    return false;
}

bool JsonStreamSplitter::unicodeEscapeDone()
{
    const bool high = m_codeUnit >= 0xd800 && m_codeUnit <= 0xdbff;
    const bool low = m_codeUnit >= 0xdc00 && m_codeUnit <= 0xdfff;
    if (m_afterHighSurrogate != low) {
        return fail("a string with an unpaired surrogate in a \\u escape, at byte " +
                    std::to_string(m_offset));
    }
    m_afterHighSurrogate = high;
    m_state = high ? State::LowSurrogateBackslash : State::String;
    return true;
}

std::string JsonStreamSplitter::notJson(unsigned char byte, const char *where) const
{
    return "bytes that are not JSON: " + shown(byte) + " at byte " + std::to_string(m_offset) +
           ", " + where;
}
