/*
 * Feeds canned HTTP replies to a ReplyReader and checks how each one ends, which body and status
 * come out, and how many bytes are accepted. `readAll` plays the socket: it hands the reply over
 * piece by piece and reports the close only if the reader still wants more after the last byte. A
 * reader keeps its state from one feed to the next, so each run starts with a new one. The tables
 * pair a reply with its expected outcome, and each row runs as a subcase.
 */
#include "core/replyreader.h"

#include "printing.h"

#include <doctest.h>

#include <algorithm>
#include <string>

using ReadProgress = ReplyReader::Progress;
using namespace std::string_literals;

namespace {

// Feeds the reply in pieces of `pieceSize` bytes; the peer closes at the end unless the reply
// was complete before.
ReadProgress readAll(ReplyReader &reader, std::string_view reply, std::size_t pieceSize,
                     bool &early)
{
    // An empty reply never enters the loop, so this starting value sends it straight to
    // finishAtClose(), as when a peer closes without sending a byte.
    ReadProgress progress = ReadProgress::NeedMore;
    // Stops at the first piece that settles the outcome and leaves the rest unfed. `pieceSize`
    // must not be zero, or `at` would never advance; a last piece shorter than `pieceSize` is
    // fine, as substr cuts it at the end.
    for (std::size_t at = 0; at < reply.size() && progress == ReadProgress::NeedMore;
         at += pieceSize)
        progress = reader.feed(reply.substr(at, pieceSize));
    // Early means settled before the close, by failure as well as by success: a chunk size of
    // "xyz" sets it too.
    early = progress != ReadProgress::NeedMore;
    return early ? progress : reader.finishAtClose();
}

// Builds replies that outgrow the cap from a small piece, so that no row has to spell them out;
// zero times gives an empty string.
std::string repeated(std::string_view piece, std::size_t times)
{
    std::string bytes;
    bytes.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        bytes += piece;
    return bytes;
}

} // namespace

// Covers where a reply ends: at its length, at the last chunk, at the headers, or at the close. In
// the row where chunked wins, the chunks of 5 and 7 bytes give the 12 bytes of "hello, world"
// although Content-Length says 100, and the reply is complete only after the trailer and its empty
// line.
TEST_CASE("replies, whole and byte by byte")
{
    const struct
    {
        const char *name;
        std::string reply;
        bool succeeds;
        // Tells a reply that ends by itself from one that needs the close. It is also true for a
        // reply that fails before the close, as with a bad chunk size.
        bool completesBeforeClose;
        // Compared only when `succeeds` is true; failing rows leave it empty and say nothing of
        // what body() holds then.
        std::string body;
    } rows[] = {
        {"a length gives the body without waiting for the close",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, true, "hello"},
        {"without a length the body runs until the close",
         "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nline one\nline two", true, false,
         "line one\nline two"},
        {"header names and the status line ignore letter case",
         "http/1.0 200 OK\r\ncontent-LENGTH: 3\r\n\r\nabcdef", true, true, "abc"},
        {"empty lines before the status line are skipped",
         "\r\n\r\nHTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", true, true, "ok"},
        {"100 Continue is skipped with its headers",
         "HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         true, true, "ok"},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n"
         "\r\n5;name=value\r\nhello\r\n7\r\n, world\r\n0\r\nTrailer: x\r\n\r\n",
         true, true, "hello, world"},
        {"chunk sizes are hexadecimal",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", true,
         true, "0123456789"},
        {"a 404 page is a body like any other",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", true, true, "not found"},
        {"a redirect is not followed",
         "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\nmoved", true, false, "moved"},
        {"a 204 reply has no body", "HTTP/1.1 204 No Content\r\n\r\n", true, true, ""},
        {"a 304 reply has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", true, true, ""},
        {"a zero length ends the reply at the headers",
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, true, ""},
        {"a reply without a status line is all body, its first line ended by CR LF",
         "<li>Title:Song\n<li>Artist:Band", true, false, "<li>Title:Song\r\n<li>Artist:Band"},
        {"a negative length counts as none", "HTTP/1.0 200 OK\r\nContent-Length: -4\r\n\r\nbody",
         true, false, "body"},
        {"a length that is not a number counts as none",
         "HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\nbody", true, false, "body"},
        {"a body cut short of its length fails",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", false, false, ""},
        {"a close inside a chunk fails",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n01234", false, false, ""},
        {"a close before the last chunk fails",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", false, false, ""},
        {"a chunk size that is not hexadecimal fails",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\nab\r\n", false, true, ""},
        {"a chunk size beyond 64 bits fails",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1FFFFFFFFFFFFFFFF\r\nab\r\n", false,
         true, ""},
        {"a close in the headers fails", "HTTP/1.1 200 OK\r\nContent-Le", false, false, ""},
        {"a close in the status line fails", "HTTP/1.1 20", false, false, ""},
        {"a close before any byte fails", "", false, false, ""},
    };
    // doctest tells subcases apart by file, line and name. All rows share the first two, so each
    // needs a name of its own to be run.
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            // Whole, and in the smallest pieces a socket can deliver.
            for (const std::size_t pieceSize :
                 {std::size_t(1), std::max<std::size_t>(row.reply.size(), 1)}) {
                // Both piece sizes run within one subcase, so a failed check has to print which
                // one it was. The larger size is at least 1, for the sake of the empty reply.
                CAPTURE(pieceSize);
                ReplyReader reader;
                bool early = false;
                const ReadProgress progress = readAll(reader, row.reply, pieceSize, early);
                CHECK(progress == (row.succeeds ? ReadProgress::Complete : ReadProgress::Failed));
                // Must hold for both sizes: with a length of 3 and the bytes "abcdef", the reader
                // is done at "c" when fed byte by byte, and within its only feed when fed whole.
                CHECK(early == row.completesBeforeClose);
                if (row.succeeds)
                    CHECK(reader.body() == row.body);
            }
        }
    }
}

TEST_CASE("the status code of the final status line")
{
    const struct
    {
        const char *name;
        std::string reply;
        // 0 stands for a reply that had no status line and was taken as all body.
        int status;
    } rows[] = {
        {"an ordinary reply", "HTTP/1.0 200 OK\r\n\r\nbody", 200},
        {"a 404 page", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", 404},
        {"the reply after 100 Continue, not the interim one",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n", 503},
        {"none without a status line", "<li>Title:Song\n", 0},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            ReplyReader reader;
            bool early = false;
            // The status is worth checking only once the reply is complete, so anything else ends
            // the subcase here.
            REQUIRE(readAll(reader, row.reply, row.reply.size(), early) == ReadProgress::Complete);
            CHECK(reader.status() == row.status);
        }
    }
}

TEST_CASE("the cap counts every byte read")
{
    // Taken from the reader, so the replies built below grow or shrink with it.
    const std::size_t cap = ReplyReader::kDefaultCap;
    // These 19 bytes count towards the cap, so the body that just fits is 19 bytes shorter than
    // the cap.
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    const struct
    {
        const char *name;
        std::string reply;
        // The repeated pieces are sized to pass the cap for certain: 25 bytes taken cap / 10 times
        // make about two and a half caps, and 6 bytes taken cap / 6 + 1 times make just over one.
        bool succeeds;
    } rows[] = {
        {"a reply of exactly the cap is read", head + std::string(cap - head.size(), 'x'), true},
        {"one byte more fails", head + std::string(cap - head.size() + 1, 'x'), false},
        {"endless 100 Continue lines fail", repeated("HTTP/1.1 100 Continue\r\n\r\n", cap / 10),
         false},
        {"a length beyond the cap fails at once",
         "HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n", false},
        {"a chunk beyond the cap fails at once",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7FFFFFFF\r\n", false},
        {"headers count too", "HTTP/1.1 200 OK\r\n" + repeated("X: y\r\n", cap / 6 + 1), false},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            ReplyReader reader;
            bool early = false;
            CHECK(readAll(reader, row.reply, 4096, early) ==
                  (row.succeeds ? ReadProgress::Complete : ReadProgress::Failed));
        }
    }
}

TEST_CASE("bytes after a complete reply are ignored")
{
    ReplyReader reader;
    CHECK(reader.feed("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA") ==
          ReadProgress::Complete);
    // Twice the cap arrives after the end and the answer is still Complete: once a reply is
    // complete, further bytes neither count towards the cap nor change the outcome.
    CHECK(reader.feed(std::string(2 * ReplyReader::kDefaultCap, 'x')) == ReadProgress::Complete);
    CHECK(reader.body() == "ok");
}
