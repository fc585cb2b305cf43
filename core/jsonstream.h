#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Splits a stream of JSON values written back to back (Kodi's TCP interface writes its answers
// and notifications so, with nothing or whitespace between them) into its top-level objects and
// arrays, however the stream is cut into reads.
//
// The scan checks the whole JSON grammar as it goes, in one pass over each byte and without
// building anything: strings, escapes (a surrogate escape only with its pair), UTF-8, numbers,
// literals, commas and colons, and the nesting of brackets. So every value handed out is JSON
// that any reader accepts, and a reader that wants only one member of it can look at the bytes
// without parsing the rest.
//
// Anything else breaks the stream for good: a value longer than kLargestValue bytes, nesting
// deeper than kDeepestNesting, a string that is not UTF-8, or bytes that are not JSON, which
// includes a bare string, number or literal at top level and a stray closing bracket.
class JsonStreamSplitter
{
public:
    static constexpr std::size_t kLargestValue = 1024 * 1024;
    static constexpr int kDeepestNesting = 64;

    using ValueSink = std::function<void(std::string_view value)>;

    // Hands each value that these bytes complete to onValue, in stream order; a value is valid
    // only during the call. Returns why the stream broke, in one line of printable ASCII, on the
    // feed that breaks it (after the values complete before the fault); every later feed is
    // refused and returns nothing.
    std::optional<std::string> feed(std::string_view bytes, const ValueSink &onValue);

    bool broken() const { return m_state == State::Broken; }

private:
    enum class State : std::uint8_t
    {
        Between, // outside any value: whitespace, or an object or array that starts
        Value,   // a value must come: after '[', ':' or ',' in an array
        ValueOrClose,
        Key, // after ',' in an object
        KeyOrClose,
        Colon,
        AfterValue, // ',' or the bracket that closes the innermost value
        String,
        Escape,
        UnicodeEscape,
        LowSurrogateBackslash, // a high surrogate escape needs a low one straight after
        LowSurrogateU,
        Utf8Tail,
        Minus, // number states, named after what was last read
        Zero,
        Digits,
        Point,
        Fraction,
        Exponent,
        ExponentSign,
        ExponentDigits,
        Literal,
        Broken,
    };

    // Each reads one byte of a value, and false when the byte breaks the stream, with the reason
    // in m_fault.
    bool step(unsigned char byte);
    bool startValue(unsigned char byte);
    bool open(bool object);
    bool close(unsigned char byte);
    bool stringByte(unsigned char byte);
    bool unicodeEscapeDone();
    bool fail(std::string reason);
    std::string notJson(unsigned char byte, const char *where) const;
    void keep(std::string_view part);
    void release();

    State m_state = State::Between;
    bool m_stringIsKey = false;
    int m_depth = 0;
    std::uint64_t m_objects = 0; // bit n set: the value at depth n + 1 is an object
    // Inside a string: the UTF-8 sequence or \u escape being read.
    int m_pending = 0;
    unsigned char m_nextLow = 0;
    unsigned char m_nextHigh = 0;
    std::uint32_t m_codeUnit = 0;
    bool m_afterHighSurrogate = false;
    const char *m_literalRest = nullptr;
    std::size_t m_valueSize = 0; // bytes of the value in progress so far
    std::uint64_t m_offset = 0;  // of the byte being read, in the whole stream
    std::string m_partial;       // the start of a value that an earlier feed left unfinished
    std::string m_fault;
};
