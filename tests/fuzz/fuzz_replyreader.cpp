// Reads fuzzed reply bytes whole, one byte at a time and in uneven pieces: however the bytes
// arrive, the reader must reach the same end with the same body, and never exceed its cap.

#include "nowplaying/replyreader.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome
{
    ReplyReader::Progress progress;
    QByteArray body;
};

// Feeds `reply` in pieces whose sizes `nextPieceSize` chooses, then lets the peer close.
template <typename PieceSize>
Outcome readInPieces(QByteArrayView reply, qsizetype cap, PieceSize nextPieceSize)
{
    ReplyReader reader(cap);
    ReplyReader::Progress progress = ReplyReader::Progress::NeedMore;
    for (qsizetype pos = 0; pos < reply.size();) {
        const qsizetype size = qMin(nextPieceSize(), reply.size() - pos);
        const ReplyReader::Progress before = progress;
        progress = reader.feed(reply.sliced(pos, size));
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
        return {progress, {}}; // a failed reply's body is never used
    // The body holds at most the bytes read, plus the CR put before the LF of a first line
    // that is no status line.
    if (reader.body().size() > cap + 1)
        std::abort();
    return {progress, reader.body()};
}

bool operator==(const Outcome &a, const Outcome &b)
{
    return a.progress == b.progress && a.body == b.body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView reply(reinterpret_cast<const char *>(data), qsizetype(size));

    // The piece sizes and a cap near the input's length come from the input itself, so every
    // mutation also tries other splits and both sides of the cap.
    uint32_t state = 2166136261u;
    for (const char c : reply)
        state = (state ^ uchar(c)) * 16777619u;
    const qsizetype cap = reply.size() + 8 - qsizetype(state % 32);
    auto nextPseudoRandom = [&state] {
        state = state * 1103515245u + 12345u;
        return qsizetype((state >> 16) % 97) + 1;
    };

    const Outcome whole = readInPieces(reply, cap, [&reply] { return reply.size(); });
    const Outcome byteByByte = readInPieces(reply, cap, [] { return qsizetype(1); });
    const Outcome uneven = readInPieces(reply, cap, nextPseudoRandom);
    if (!(whole == byteByByte) || !(whole == uneven))
        std::abort();
    return 0;
}
