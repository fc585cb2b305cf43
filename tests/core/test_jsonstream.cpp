// The splitter of a stream of JSON values: the same values however the stream is cut into
// reads, what breaks the stream, and its limits.

#include "core/jsonstream.h"

#include "printing.h"

#include <doctest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace {

// What one run of the splitter gave, gathered over all its reads, so that runs over differently
// cut streams can be compared.
struct Split
{
    // The bytes as the stream wrote them, with their spacing and escapes.
    std::vector<std::string> values;
    std::vector<nlohmann::json> read; // what each value reads as
    // The last fault returned; the count below tells whether there was more than one.
    std::optional<std::string> fault;
    int faults = 0;
};

// Feeds the pieces one after the other, collecting what the splitter hands out.
Split splitPieces(const std::vector<std::string_view> &pieces)
{
    // One splitter for all pieces, because a value begun in one read has to be finished by a later
    // one.
    JsonStreamSplitter splitter;
    Split split;
    // Feeding goes on after a fault on purpose: a value handed out later, or a second fault, would
    // then show in the result.
    for (const std::string_view piece : pieces) {
        if (std::optional<std::string> fault =
                splitter.feed(piece, [&](std::string_view bytes, const nlohmann::json &value) {
                    split.values.emplace_back(bytes);
                    split.read.push_back(value);
                })) {
            split.fault = std::move(fault);
            ++split.faults;
        }
    }
    return split;
}

Split splitWhole(std::string_view stream)
{
    return splitPieces({stream});
}

Split splitAt(std::string_view stream, std::size_t cut)
{
    // Any cut from 0 to the stream's size works, and at either end one piece is empty, so an empty
    // read is tried as well. A larger cut would make substr throw.
    return splitPieces({stream.substr(0, cut), stream.substr(cut)});
}

Split splitByteByByte(std::string_view stream)
{
    // Views into the caller's bytes, which must outlive the call. Cutting everywhere also splits
    // each escape, number and UTF-8 character.
    std::vector<std::string_view> bytes;
    for (std::size_t at = 0; at < stream.size(); ++at)
        bytes.push_back(stream.substr(at, 1));
    return splitPieces(bytes);
}

// A value of exactly `size` bytes: one object holding one long string.
std::string objectOfSize(std::size_t size)
{
    // Head and tail take 10 and 2 bytes, so a size of 20 gives eight letters. A size below 12
    // would wrap the subtraction around.
    const std::string head = R"({"title":")";
    const std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

std::string nested(int depth)
{
    // nested(2) is "[[]]": twice as many bytes as levels, with the deepest bracket at byte depth -
    // 1.
    return std::string(depth, '[') + std::string(depth, ']');
}

// A fault is for a person: one line of printable ASCII, short whatever the stream held.
void checkReadable(const std::string &fault)
{
    CAPTURE(fault);
    CHECK_FALSE(fault.empty());
    CHECK(fault.size() <= 120);
    // Bytes outside this range have to appear in a fault as hex, such as 0xff, and never raw. The
    // inner parentheses are needed because doctest cannot take apart an && in a check.
    for (const char c : fault)
        CHECK((c >= ' ' && c <= '~'));
}

// Kodi's own writing: an answer and notifications, back to back with nothing between them.
const std::string kKodiStream =
    R"({"id":1,"jsonrpc":"2.0","result":"OK"})"
    R"({"jsonrpc":"2.0","method":"Playlist.OnAdd","params":{"data":{"item":{"title":"Caf\u00e9 \"[x]\" {y}","type":"song"},"playlistid":0,"position":0},"sender":"xbmc"}})"
    R"({"jsonrpc":"2.0","method":"Player.OnPlay","params":{"data":{"item":{"type":"unknown"},"player":{"playerid":0,"speed":1}},"sender":"xbmc"}})"
    "[{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"MusicPlayer.Artist\":\"Sigur R\xc3\xb3s\","
    "\"MusicPlayer.Title\":\"Hopp\xc3\xadpolla \\\\ \\\" ]}\"}},"
    R"({"id":2,"jsonrpc":"2.0","result":{"Player.Paused":false}}])";

// The stream above, cut by hand at its value boundaries; a change to one needs the same change in
// the other. There are four values, since the array that ends the stream counts as one although it
// holds two answers.
const std::vector<std::string> kKodiValues = {
    R"({"id":1,"jsonrpc":"2.0","result":"OK"})",
    R"({"jsonrpc":"2.0","method":"Playlist.OnAdd","params":{"data":{"item":{"title":"Caf\u00e9 \"[x]\" {y}","type":"song"},"playlistid":0,"position":0},"sender":"xbmc"}})",
    R"({"jsonrpc":"2.0","method":"Player.OnPlay","params":{"data":{"item":{"type":"unknown"},"player":{"playerid":0,"speed":1}},"sender":"xbmc"}})",
    "[{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"MusicPlayer.Artist\":\"Sigur R\xc3\xb3s\","
    "\"MusicPlayer.Title\":\"Hopp\xc3\xadpolla \\\\ \\\" ]}\"}},"
    R"({"id":2,"jsonrpc":"2.0","result":{"Player.Paused":false}}])",
};

// What each of them reads as.
std::vector<nlohmann::json> readEach(const std::vector<std::string> &values)
{
    // Parsed one by one with the JSON library, independently of the splitter. parse throws on
    // anything incomplete, so only whole values may be passed.
    std::vector<nlohmann::json> read;
    for (const std::string &value : values)
        read.push_back(nlohmann::json::parse(value));
    return read;
}

} // namespace

TEST_CASE("Kodi's stream gives the same values however it is cut into reads")
{
    const std::vector<nlohmann::json> kodiRead = readEach(kKodiValues);
    // Makes sure that the sample holds what it is meant to: an escape that reads as two UTF-8
    // bytes, escaped quotes, and brackets inside a string.
    REQUIRE(kodiRead[1]["params"]["data"]["item"]["title"] == "Caf\xc3\xa9 \"[x]\" {y}");
    // The uncut stream comes first, so a failure here points at the splitting itself and not at
    // resuming after a cut.
    const Split whole = splitWhole(kKodiStream);
    CHECK(whole.values == kKodiValues);
    CHECK(whole.read == kodiRead);
    CHECK_FALSE(whole.fault);

    // Runs up to and including the size, so the cuts before the first byte and after the last are
    // tried too. In between, some fall after a backslash or inside a two-byte character.
    for (std::size_t cut = 0; cut <= kKodiStream.size(); ++cut) {
        CAPTURE(cut);
        const Split split = splitAt(kKodiStream, cut);
        CHECK(split.values == kKodiValues);
        CHECK(split.read == kodiRead);
        CHECK_FALSE(split.fault);
    }
    // The loop above makes one cut at a time; here a value has to survive a cut after each of its
    // bytes.
    const Split byteByByte = splitByteByByte(kKodiStream);
    CHECK(byteByByte.values == kKodiValues);
    CHECK(byteByByte.read == kodiRead);
    CHECK_FALSE(byteByByte.fault);
}

TEST_CASE("a value is handed out the moment its last byte arrives")
{
    JsonStreamSplitter splitter;
    std::vector<std::string> values;
    const auto collect = [&](std::string_view bytes, const nlohmann::json &) {
        values.emplace_back(bytes);
    };
    // The brace inside the string must not close anything; the value ends only with its very last
    // byte.
    const std::string value = R"({"a":[1,{"b":"}"}]})";
    // Stops before the last byte. Each piece is a temporary string that is gone after the call, so
    // the splitter has to keep what it needs by itself.
    for (std::size_t at = 0; at + 1 < value.size(); ++at) {
        CHECK_FALSE(splitter.feed(value.substr(at, 1), collect));
        CHECK(values.empty());
    }
    // The final byte arrives together with the start of another value. The finished one must come
    // out at once, although the new one stays open.
    CHECK_FALSE(splitter.feed(value.substr(value.size() - 1) + "{", collect));
    CHECK(values == std::vector{value});
}

TEST_CASE("JSON that is accepted, each value as its own bytes")
{
    // Values are expected in the stream's own spelling: "-0", "1E+5" and the thirty-digit number
    // stay as written. A number too small for a double, -2.5e-400, is accepted, unlike one too
    // large. The UTF-8 row takes the first and last character of each length, and the two beside
    // the surrogate gap, U+D7FF and U+E000.
    const struct
    {
        const char *name;
        std::string stream;
        std::vector<std::string> values;
    } rows[] = {
        {"two values in one read, nothing between", R"({"a":1}[2])", {R"({"a":1})", "[2]"}},
        {"whitespace between and inside values, none kept outside them",
         " \r\n\t{ \"a\" : [ 1 , 2 ] }\n\n[ ]\r\n",
         {R"({ "a" : [ 1 , 2 ] })", "[ ]"}},
        {"empty containers", "{}[]{\"a\":{}}[[]]", {"{}", "[]", R"({"a":{}})", "[[]]"}},
        {"brackets and escaped quotes inside strings do not count",
         R"({"a":"}]\"[{\\","b\"}":"\\"}[")]"])",
         {R"({"a":"}]\"[{\\","b\"}":"\\"})", R"([")]"])"}},
        {"every escape",
         R"(["\"\\\/\b\f\n\r\t\u0000\u00e9\uD83C\uDFB5"])",
         {R"(["\"\\\/\b\f\n\r\t\u0000\u00e9\uD83C\uDFB5"])"}},
        {"numbers",
         "[0,-0,7,-12,1.5,0.25,1e5,1E+5,2e-3,-1.0E10,123456789012345678901234567890]",
         {"[0,-0,7,-12,1.5,0.25,1e5,1E+5,2e-3,-1.0E10,123456789012345678901234567890]"}},
        {"the largest double, and a number so small that it reads as zero",
         "[1.7976931348623157e308,-2.5e-400]",
         {"[1.7976931348623157e308,-2.5e-400]"}},
        {"literals", R"([true,false,null,{"t":true}])", {R"([true,false,null,{"t":true}])"}},
        {"UTF-8 at the edges of its ranges",
         "[\"\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf "
         "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf\"]",
         {"[\"\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf "
          "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf\"]"}},
        {"nesting as deep as allowed",
         nested(JsonStreamSplitter::kDeepestNesting),
         {nested(JsonStreamSplitter::kDeepestNesting)}},
        {"objects and arrays mixed at every depth",
         R"([{"a":[{"b":[[{}]]}]},[{"c":null}]])",
         {R"([{"a":[{"b":[[{}]]}]},[{"c":null}]])"}},
        {"only whitespace: no value yet", " \n\t\r ", {}},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const Split whole = splitWhole(row.stream);
            CHECK(whole.values == row.values);
            // The parsed values must agree with what the JSON library makes of the same bytes.
            CHECK(whole.read == readEach(row.values));
            CHECK_FALSE(whole.fault);
            CHECK(splitByteByByte(row.stream).values == row.values);
        }
    }
}

TEST_CASE("a value unfinished at the end of a read waits for the rest")
{
    // The string is closed but the object is not. The splitter is never told that a stream has
    // ended, so an unfinished value is neither handed out nor a fault.
    const std::string stream = R"({"a":"b")";
    const Split split = splitWhole(stream);
    CHECK(split.values.empty());
    CHECK_FALSE(split.fault);
}

TEST_CASE("what is not JSON breaks the stream, once, after the values before it")
{
    // Positions count from 0 over the whole stream, whitespace and earlier values included: in
    // "[1] 42" the 4 is byte 4. The fault names the first byte that cannot continue what came
    // before, so "[1,]" fails at its bracket and not at the comma.
    const struct
    {
        const char *name;
        std::string stream;
        std::vector<std::string> values;
        std::string fault;
    } rows[] = {
        {"a letter at top level",
         "[1]x",
         {"[1]"},
         "bytes that are not JSON: 'x' at byte 3, where an object or an array must start"},
        {"a bare string at top level",
         "[1]\"OK\"",
         {"[1]"},
         "a bare string, number or literal at byte 3, where an object or an array must start"},
        {"a bare number at top level",
         "[1] 42",
         {"[1]"},
         "a bare string, number or literal at byte 4, where an object or an array must start"},
        {"a bare literal at top level",
         "true",
         {},
         "a bare string, number or literal at byte 0, where an object or an array must start"},
        {"a stray closing bracket", "[1]]", {"[1]"}, "a stray ']' at byte 3"},
        {"a stray closing brace", "}", {}, "a stray '}' at byte 0"},
        {"a byte that is no text at top level",
         "\xff\xfe",
         {},
         "bytes that are not JSON: 0xff at byte 0, where an object or an array must start"},
        {"a bracket closing the wrong kind",
         "{}[1}",
         {"{}"},
         "bytes that are not JSON: '}' at byte 4"},
        {"a name without quotes", "{a:1}", {}, "bytes that are not JSON: 'a' at byte 1"},
        {"a name without its colon", R"({"a" 1})", {}, "bytes that are not JSON: '1' at byte 5"},
        {"a trailing comma in an object",
         R"({"a":1,})",
         {},
         "bytes that are not JSON: '}' at byte 7"},
        {"a trailing comma in an array", "[1,]", {}, "bytes that are not JSON: ']' at byte 3"},
        {"two values without a comma", "[1 2]", {}, "bytes that are not JSON: '2' at byte 3"},
        {"a leading zero", "[01]", {}, "bytes that are not JSON: '1' at byte 2"},
        {"a point without digits after it", "[1.]", {}, "bytes that are not JSON: ']' at byte 3"},
        {"an exponent without digits", "[1e+]", {}, "bytes that are not JSON: ']' at byte 4"},
        {"a minus alone", "[-]", {}, "bytes that are not JSON: ']' at byte 2"},
        {"a plus sign", "[+1]", {}, "bytes that are not JSON: '+' at byte 1"},
        {"a literal cut short", "[tru]", {}, "bytes that are not JSON: ']' at byte 4"},
        {"a literal run on", "[nullx]", {}, "bytes that are not JSON: 'x' at byte 5"},
        {"a zero byte between members",
         std::string("[1,\0 2]", 7),
         {},
         "bytes that are not JSON: 0x00 at byte 3"},
        {"an escape that JSON does not know",
         R"(["\x"])",
         {},
         "bytes that are not JSON: 'x' at byte 3"},
        {"a \\u escape with a letter that is no hex digit",
         R"(["\u12G4"])",
         {},
         "bytes that are not JSON: 'G' at byte 6"},
        {"a line feed inside a string",
         "[\"a\nb\"]",
         {},
         "bytes that are not JSON: 0x0a at byte 3"},
        {"a low surrogate alone", R"(["\uDC00"])", {}, "bytes that are not JSON: '0' at byte 7"},
        {"a high surrogate followed by another character",
         R"(["\uD800\u0041"])",
         {},
         "bytes that are not JSON: '1' at byte 13"},
        {"a high surrogate at the end of the string",
         R"(["\uD800"])",
         {},
         "bytes that are not JSON: '\"' at byte 8"},
        // JSON's grammar allows any number, but a double holds none beyond 1.8e308, and no
        // reader of Kodi's values takes one.
        {"a number just beyond the largest double",
         R"({"a":1}[1.8e308])",
         {R"({"a":1})"},
         "a number beyond the range of a double, in the value at byte 7"},
        {"a number far beyond a double, deep in a value",
         R"({"a":"Caf\u00e9","b":["\t",-0.5e622]})",
         {},
         "a number beyond the range of a double, in the value at byte 0"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            // Nothing after the fault is handed out.
            const std::string stream = row.stream + "[9]";
            // Both ways of feeding must give the same text, so a position has to be counted over
            // the stream and not within the current read.
            for (const Split &split : {splitWhole(stream), splitByteByByte(stream)}) {
                CHECK(split.values == row.values);
                CHECK(split.fault == row.fault);
                // Fed byte by byte, the splitter gets more calls after the fault; those must not
                // report it again.
                CHECK(split.faults == 1);
                checkReadable(*split.fault);
            }
        }
    }
}

TEST_CASE("strings that are not UTF-8 break the stream")
{
    // The fault falls on the first byte that rules out a valid character. 0xc0, 0xc1 and 0xf5 can
    // never lead one, so they fail themselves at byte 2. 0xe0, 0xed, 0xf0 and 0xf4 are valid leads
    // that restrict the byte after them, so that one fails at byte 3.
    const struct
    {
        const char *name;
        std::string bytes; // inside a string, which starts at byte 2
        std::string fault;
    } rows[] = {
        {"a continuation byte alone", "\x80", "bytes that are not JSON: 0x80 at byte 2"},
        {"an overlong two-byte form", "\xc0\x80", "bytes that are not JSON: 0xc0 at byte 2"},
        {"the other overlong lead", "\xc1\xbf", "bytes that are not JSON: 0xc1 at byte 2"},
        {"an overlong three-byte form", "\xe0\x80\x80", "bytes that are not JSON: 0x80 at byte 3"},
        {"a surrogate encoded", "\xed\xa0\x80", "bytes that are not JSON: 0xa0 at byte 3"},
        {"an overlong four-byte form", "\xf0\x80\x80\x80",
         "bytes that are not JSON: 0x80 at byte 3"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "bytes that are not JSON: 0x90 at byte 3"},
        {"a lead byte that never starts a character", "\xf5\x80\x80\x80",
         "bytes that are not JSON: 0xf5 at byte 2"},
        {"0xff", "\xff", "bytes that are not JSON: 0xff at byte 2"},
        {"a sequence cut short by the closing quote", "\xc3",
         "bytes that are not JSON: '\"' at byte 3"},
        {"a sequence cut short by a letter", "\xe2\x82x", "bytes that are not JSON: 'x' at byte 4"},
        {"Latin-1 text, whose \xe9 reads as the lead of three bytes", "Caf\xe9",
         "bytes that are not JSON: '\"' at byte 6"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            // Nothing after the fault is handed out.
            const std::string stream = "[\"" + row.bytes + "\"][1]";
            for (const Split &split : {splitWhole(stream), splitByteByByte(stream)}) {
                // Neither the broken array nor the sound "[1]" after it may come out.
                CHECK(split.values.empty());
                CHECK(split.fault == row.fault);
                checkReadable(*split.fault);
            }
        }
    }
}

TEST_CASE("once broken, the splitter refuses everything")
{
    JsonStreamSplitter splitter;
    std::vector<std::string> values;
    const auto collect = [&](std::string_view bytes, const nlohmann::json &) {
        values.emplace_back(bytes);
    };
    CHECK_FALSE(splitter.broken());
    // A single read holds a good value, the fault and another good value: the first is handed out,
    // the last is not.
    const std::optional<std::string> fault = splitter.feed("{}]{}", collect);
    CHECK(fault == "a stray ']' at byte 2");
    CHECK(values == std::vector<std::string>{"{}"});
    CHECK(splitter.broken());
    // A broken splitter returns no fault, just as a healthy one does, and drops the bytes. Callers
    // therefore have to act on the first fault or ask broken().
    CHECK_FALSE(splitter.feed("{}[]", collect));
    CHECK_FALSE(splitter.feed("]]]", collect));
    CHECK(values == std::vector<std::string>{"{}"});
}

TEST_CASE("a value of 1 MiB is accepted, and one byte more is refused as it arrives")
{
    const std::size_t limit = JsonStreamSplitter::kLargestValue;
    // Pins the limit to its number, because the fault text below spells it out.
    REQUIRE(limit == 1024 * 1024);
    const std::string largest = objectOfSize(limit);
    // Guards the helper: a size off by one would make the edge cases below prove nothing.
    REQUIRE(largest.size() == limit);
    const std::string tooLarge = objectOfSize(limit + 1);
    const std::string tooLargeFault = "a value longer than 1048576 bytes";

    SUBCASE("the largest value, whole and in reads of 1000 bytes, with whitespace around")
    {
        // The whitespace around the values must not count towards their size, or these would be
        // over the limit.
        const std::string stream = "\n\n  " + largest + " \r\n" + largest;
        CHECK(splitWhole(stream).values == std::vector{largest, largest});
        std::vector<std::string_view> pieces;
        // The last piece is shorter: substr stops at the end of the stream.
        for (std::size_t at = 0; at < stream.size(); at += 1000)
            pieces.push_back(std::string_view(stream).substr(at, 1000));
        const Split split = splitPieces(pieces);
        CHECK(split.values == std::vector{largest, largest});
        CHECK_FALSE(split.fault);
    }
    SUBCASE("one byte more")
    {
        // The leading "{}" shows that values before the oversized one are still handed out.
        const Split split = splitWhole("{}" + tooLarge);
        CHECK(split.values == std::vector<std::string>{"{}"});
        CHECK(split.fault == tooLargeFault);
    }
    SUBCASE("refused at its 1,048,577th byte, without waiting for its end")
    {
        // All of the oversized value but its closing brace, which is exactly the limit in bytes
        // and so not yet a fault.
        const std::string_view start = std::string_view(tooLarge).substr(0, limit);
        CHECK_FALSE(splitWhole(start).fault);
        // One more byte is the one too many. The string is already closed, so this x is no valid
        // JSON either, and the expected fault shows that the length is checked first.
        const Split split = splitPieces({start, "x"});
        CHECK(split.values.empty());
        CHECK(split.fault == tooLargeFault);
    }
    SUBCASE("the limit is per value: many large values in one read are fine")
    {
        // More than 3 MiB in one read, so a limit on the read or on the bytes buffered, instead of
        // on each value, would fail here.
        const Split split = splitWhole(largest + largest + largest + "{}");
        REQUIRE(split.values.size() == 4);
        CHECK(split.values.back() == "{}");
        CHECK_FALSE(split.fault);
    }
}

TEST_CASE("nesting deeper than the limit breaks the stream")
{
    const int deepest = JsonStreamSplitter::kDeepestNesting;
    // The fault texts and positions below are worked out for 64 levels, so a changed limit must
    // stop the test here.
    REQUIRE(deepest == 64);
    const struct
    {
        const char *name;
        std::string stream;
        // The position is that of the bracket that opens level 65. Arrays fill bytes 0 to 63, so
        // it is byte 64; each object level takes five bytes, so it is 64 * 5 = 320. After a
        // complete value of 128 bytes it is 128 + 64 = 192, since the depth starts again from
        // zero.
        std::string fault;
    } rows[] = {
        {"arrays", nested(deepest + 1), "values nested deeper than 64 levels, at byte 64"},
        {"objects",
         [&] {
             std::string stream;
             // Runs one past the limit, giving 65 levels; the objects are never closed, as the
             // fault must come while they open.
             for (int level = 0; level <= deepest; ++level)
                 stream += R"({"a":)";
             return stream;
         }(),
         "values nested deeper than 64 levels, at byte 320"},
        {"a deep value after a deep one that was allowed", nested(deepest) + nested(deepest + 1),
         "values nested deeper than 64 levels, at byte 192"},
        {"far deeper, and never closed", std::string(100000, '['),
         "values nested deeper than 64 levels, at byte 64"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const Split split = splitWhole(row.stream);
            CHECK(split.fault == row.fault);
            // Ten thousands of brackets past the limit still make a single fault.
            CHECK(split.faults == 1);
        }
    }
}
