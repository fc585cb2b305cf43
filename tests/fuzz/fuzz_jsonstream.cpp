// Splits fuzzed bytes as a stream of JSON values, once whole and once in random reads. Whatever
// they hold, the splitter must keep its promises: the same values and the same fault however
// the stream is cut; each value a JSON document that a full reader accepts, at most the largest
// size, where the stream has it after whitespace; a single value a full reader accepts is handed
// out whole unless it breaks a limit; and between reads it holds no more than the largest value
// on the heap, whatever a read brought.
//
// The input is a prefix, now and then a run of one byte repeated about 1 MiB long, and a
// suffix, so that the fuzzer reaches the size limit from small inputs.

#include "core/jsonstream.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Heap bytes in use, counted only while `counting` is set.
bool counting = false;
long long liveBytes = 0;
long long peakBytes = 0;

void onMalloc(const volatile void *, size_t size)
{
    if (!counting)
        return;
    liveBytes += static_cast<long long>(size);
    peakBytes = std::max(peakBytes, liveBytes);
}

void onFree(const volatile void *pointer)
{
    if (counting && pointer)
        liveBytes -= static_cast<long long>(
            __sanitizer_get_allocated_size(const_cast<const void *>(pointer)));
}

constexpr std::string_view kWhitespace = " \t\r\n";
constexpr std::size_t kFullyRead = 64 * 1024;

// Names the broken promise before the crash that libFuzzer reports.
[[noreturn]] void broken(const char *promise, int line)
{
    std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, line, promise);
    std::abort();
}
#define check(condition) ((condition) ? void() : broken(#condition, __LINE__))

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    check(hooked);

    FuzzedDataProvider provider(data, size);
    // Now and then, a run that takes the value around the size limit.
    const bool longRun = provider.ConsumeIntegral<uint16_t>() == 0;
    const std::size_t runLength = JsonStreamSplitter::kLargestValue - 32 +
                                  provider.ConsumeIntegralInRange<std::size_t>(0, 64);
    const char runByte = provider.ConsumeIntegral<char>();
    const auto readSeed = provider.ConsumeIntegral<uint32_t>();
    const std::string prefix = provider.ConsumeRandomLengthString(size);
    const std::string stream = prefix + std::string(longRun ? runLength : 0, runByte) +
                               provider.ConsumeRemainingBytesAsString();

    // Whole. Each value is the stream's bytes, after whitespace, at the next place in it.
    std::vector<std::string_view> values;
    std::optional<std::string> wholeFault;
    {
        JsonStreamSplitter splitter;
        wholeFault = splitter.feed(stream, [&](std::string_view bytes, const nlohmann::json &) {
            values.push_back(bytes);
        });
        check(splitter.broken() == wholeFault.has_value());
    }
    std::size_t at = 0;
    for (const std::string_view value : values) {
        at = stream.find_first_not_of(kWhitespace, at);
        check(at != std::string::npos && value.data() == stream.data() + at);
        at += value.size();
        check(value.size() <= JsonStreamSplitter::kLargestValue);
        check(value.front() == '{' || value.front() == '[');
        // (The values of 1 MiB that the long runs make are left to the tests: a full reader
        // takes too long over them for a fuzzer.)
        check(value.size() > kFullyRead || nlohmann::json::accept(value));
    }
    if (wholeFault) {
        check(!wholeFault->empty() && wholeFault->size() <= 200);
        for (const char c : *wholeFault)
            check(c >= ' ' && c <= '~');
    }
    const std::size_t first = stream.find_first_not_of(kWhitespace);
    // (nlohmann-json reads a zero byte as the end of its input.)
    if (first != std::string::npos && (stream[first] == '{' || stream[first] == '[') &&
        stream.size() <= kFullyRead && stream.find('\0') == std::string::npos &&
        nlohmann::json::accept(stream)) {
        const bool overLimit = wholeFault && (wholeFault->starts_with("values nested deeper") ||
                                              wholeFault->starts_with("a value longer"));
        check(overLimit || (!wholeFault && values.size() == 1));
    }

    // In random reads, with the heap counted.
    struct Comparison
    {
        const std::vector<std::string_view> &expected;
        std::size_t handedOut = 0;
        bool same = true;
    } comparison{values};
    // One reference: small enough for the callback to need no heap of its own.
    const auto compare = [&comparison](std::string_view value, const nlohmann::json &) {
        comparison.same = comparison.same && comparison.handedOut < comparison.expected.size() &&
                          comparison.expected[comparison.handedOut] == value;
        ++comparison.handedOut;
    };
    JsonStreamSplitter splitter;
    std::uint32_t random = readSeed | 1;
    std::optional<std::string> fault;
    int faults = 0;
    liveBytes = peakBytes = 0;
    long long heldBetweenReads = 0;
    counting = true;
    for (std::size_t offset = 0; offset < stream.size();) {
        random = random * 1664525u + 1013904223u;
        // Mostly short reads, now and then a long one.
        const std::size_t read =
            random >> 28 == 0 ? (random >> 8) % (3 << 20) : (random >> 8) % 64 + 1;
        const std::string_view piece = std::string_view(stream).substr(offset, read);
        offset += piece.size();
        if (std::optional<std::string> broke = splitter.feed(piece, compare)) {
            fault = std::move(broke);
            ++faults;
        }
        heldBetweenReads = std::max(heldBetweenReads, liveBytes);
    }
    counting = false;
    check(comparison.same && comparison.handedOut == values.size());
    check(fault == wholeFault && faults == (fault ? 1 : 0));
    // Between reads, the start of an unfinished value, in a buffer no larger than the largest
    // value, and the reason when the stream broke; never the reads themselves.
    const auto largest = static_cast<long long>(JsonStreamSplitter::kLargestValue);
    check(heldBetweenReads <= largest + 1024);
    // While a read is taken in, also what nlohmann-json makes of one value: some 30 bytes for
    // each of its bytes at most, for an array of empty objects.
    check(peakBytes <= 34 * largest);
    return 0;
}
