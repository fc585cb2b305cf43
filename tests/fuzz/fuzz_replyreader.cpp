// Reads fuzzed reply bytes whole, one byte at a time and in uneven pieces: however the bytes
// arrive, the reader must reach the same end with the same body and status, and never exceed
// its cap.

#include "core/replyreader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Outcome
{
    ReplyReader::Progress progress;
    std::string body;
    int status = 0;

    bool operator==(const Outcome &) const = default;
};

// Feeds `reply` in pieces whose sizes `nextPieceSize` chooses, then lets the peer close.
template <typename PieceSize>
Outcome readInPieces(std::string_view reply, std::size_t cap, PieceSize nextPieceSize)
{
    ReplyReader reader(cap);
    ReplyReader::Progress progress = ReplyReader::Progress::NeedMore;
    for (std::size_t pos = 0; pos < reply.size();) {
        const std::size_t size = std::min(nextPieceSize(), reply.size() - pos);
        const ReplyReader::Progress before = progress;
        progress = reader.feed(reply.substr(pos, size));
        // Once settled, the outcome never changes.
        if (before != ReplyReader::Progress::NeedMore && progress != before)
            std::abort();
        pos += size;
    }
    if (progress == ReplyReader::Progress::NeedMore)
        progress = reader.finishAtClose();
    if (progress == ReplyReader::Progress::NeedMore)
        std::abort();
    if (progress == ReplyReader::Progress::Failed)
        return {progress, {}, 0}; // a failed reply's body and status are never used
    // The body holds at most the bytes read, plus the CR put before the LF of a first line
    // that is no status line.
    if (reader.body().size() > cap + 1)
        std::abort();
    return {progress, reader.body(), reader.status()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view reply(reinterpret_cast<const char *>(data), size);

    // The piece sizes and a cap near the input's length come from the input itself, so every
    // mutation also tries other splits and both sides of the cap.
    uint32_t state = 2166136261u;
    for (const char c : reply)
        state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    const std::size_t cap = reply.size() + 8 - std::min<std::size_t>(state % 32, reply.size() + 8);
    auto nextPseudoRandom = [&state] {
        state = state * 1103515245u + 12345u;
        return std::size_t((state >> 16) % 97) + 1;
    };

    const Outcome whole = readInPieces(reply, cap, [&reply] { return reply.size(); });
    const Outcome byteByByte = readInPieces(reply, cap, [] { return std::size_t(1); });
    const Outcome uneven = readInPieces(reply, cap, nextPseudoRandom);
    if (!(whole == byteByByte) || !(whole == uneven))
        std::abort();
    return 0;
}
