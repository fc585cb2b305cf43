#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Splits a stream of JSON values written back to back (Kodi's TCP interface writes its answers
// and notifications so, with nothing or whitespace between them) into its top-level objects and
// arrays, however the stream is cut into reads, and reads each of them with nlohmann-json.
//
// Where a value ends takes only its strings and brackets: a quote opens and closes a string, a
// backslash in one escapes the byte after it, and the bracket that brings the nesting back to
// none ends the value. Everything else is left to nlohmann-json, which reads each value whole,
// so that there is one judge of what is JSON and what a value holds.
//
// Anything else breaks the stream for good: a value longer than kLargestValue bytes, nesting
// deeper than kDeepestNesting, anything between values but whitespace, an object or an array
// (such as a bare string, number or literal, or a stray closing bracket), or a value that
// nlohmann-json cannot read: bytes that are not JSON, a string that is not UTF-8, or a number
// beyond the range of a double.
class JsonStreamSplitter
{
public:
    static constexpr std::size_t kLargestValue = 1024 * 1024;
    static constexpr int kDeepestNesting = 64;

    // A value's bytes, as the stream has them, and what nlohmann-json reads in them.
    using ValueSink = std::function<void(std::string_view bytes, const nlohmann::json &value)>;

    // Hands each value that these bytes complete to onValue, in stream order; a value is valid
    // only during the call. Returns why the stream broke, in one line of printable ASCII, on the
    // feed that breaks it (after the values complete before the fault); every later feed is
    // refused and returns nothing.
    std::optional<std::string> feed(std::string_view bytes, const ValueSink &onValue);

    bool broken() const { return m_state == State::Broken; }

private:
    enum class State : std::uint8_t
    {
        Between, // outside any value
        Value,   // inside one, outside its strings
        String,
        Escape, // after a backslash in a string
        Broken,
    };

    std::size_t frame(std::string_view bytes, std::size_t at, std::size_t end);
    // Hands out the value in these bytes, or returns why it cannot be read.
    std::optional<std::string> read(std::string_view bytes, const ValueSink &onValue) const;
    std::optional<std::string> breakStream(std::string fault);
    void keep(std::string_view part);
    void release();

    State m_state = State::Between;
    int m_depth = 0;
    std::size_t m_valueSize = 0;     // bytes of the value in progress so far
    std::uint64_t m_valueOffset = 0; // where it starts in the whole stream
    std::uint64_t m_fed = 0;         // bytes of the stream before this feed
    std::string m_partial;           // the start of a value that an earlier feed left unfinished
};
