/*
 * Feeds raw HTTP replies to ReplyReader and checks the verdict, the body and the moment the
 * verdict falls. readAll plays the connection: it passes pieces to feed while the reader wants
 * more, and calls finishAtClose only if no verdict came before the bytes ran out. The tables cover
 * how a body's end is found, which broken replies fail, and the cap on bytes read.
 */
#include "nowplaying/replyreader.h"

#include <QTest>

using Progress = ReplyReader::Progress;

namespace {

// Feeds the reply in pieces of `pieceSize` bytes; the peer closes at the end unless the reply
// was complete before.
Progress readAll(ReplyReader &reader, const QByteArray &reply, qsizetype pieceSize, bool &early)
{
    // Starting at NeedMore sends an empty reply straight to finishAtClose, as when a peer closes
    // without sending a byte.
    Progress progress = Progress::NeedMore;
    // pieceSize must be positive or the loop never advances. The last piece is trimmed because
    // sliced must stay in range: 10 bytes in pieces of 4 go in as 4, 4 and 2.
    for (qsizetype at = 0; at < reply.size() && progress == Progress::NeedMore; at += pieceSize)
        progress =
            reader.feed(QByteArrayView(reply).sliced(at, qMin(pieceSize, reply.size() - at)));
    // Also true when feed reported a failure, so "early" means a verdict before the close, not a
    // success.
    early = progress != Progress::NeedMore;
    return early ? progress : reader.finishAtClose();
}

} // namespace

class TestReplyReader : public QObject
{
    Q_OBJECT

private slots:
    void reply_data();
    void reply();
    void capCountsEveryByteRead_data();
    void capCountsEveryByteRead();
    void bytesAfterACompleteReplyAreIgnored();
};

// In rows that fail, completesBeforeClose tells whether feed itself rejected the reply (true) or
// the close did (false), and the body column is not compared.
void TestReplyReader::reply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("completesBeforeClose");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("a length gives the body without waiting for the close")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << true << true
        << QByteArray("hello");
    QTest::newRow("without a length the body runs until the close")
        << QByteArray("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nline one\nline two") << true << false
        << QByteArray("line one\nline two");
    // Only three of the six body bytes belong to the reply; the rest is dropped.
    QTest::newRow("header names and the status line ignore letter case")
        << QByteArray("http/1.0 200 OK\r\ncontent-LENGTH: 3\r\n\r\nabcdef") << true << true
        << QByteArray("abc");
    QTest::newRow("empty lines before the status line are skipped")
        << QByteArray("\r\n\r\nHTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok") << true << true
        << QByteArray("ok");
    QTest::newRow("100 Continue is skipped with its headers")
        << QByteArray("HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\n"
                      "Content-Length: 2\r\n\r\nok")
        << true << true << QByteArray("ok");
    // The chunks hold 5 and 7 bytes, which gives the 12 of "hello, world"; the announced 100 plays
    // no part. The text after the semicolon and the trailer line stay out of the body, and the
    // reply is complete only at the empty line after the trailer.
    QTest::newRow("chunked wins over a length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n"
                      "\r\n5;name=value\r\nhello\r\n7\r\n, world\r\n0\r\nTrailer: x\r\n\r\n")
        << true << true << QByteArray("hello, world");
    // "A" stands for ten bytes. The coding name is matched without regard to case as well.
    QTest::newRow("chunk sizes are hexadecimal")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n"
                      "0\r\n\r\n")
        << true << true << QByteArray("0123456789");
    QTest::newRow("a 404 page is a body like any other")
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found") << true
        << true << QByteArray("not found");
    // With no length given, even this short page is complete only at the close.
    QTest::newRow("a redirect is not followed")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\nmoved") << true
        << false << QByteArray("moved");
    // The status alone ends the reply at the empty line. Without that rule, a missing length would
    // make the reader wait for the close.
    QTest::newRow("a 204 reply has no body")
        << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << true << true << QByteArray();
    QTest::newRow("a 304 reply has no body")
        << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n") << true << true << QByteArray();
    QTest::newRow("a zero length ends the reply at the headers")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << true << true
        << QByteArray();
    // The first line has to be read before it is known not to be a status line. It then goes back
    // into the body with CR LF in place of its LF, while later lines keep their own ends.
    QTest::newRow("a reply without a status line is all body, its first line ended by CR LF")
        << QByteArray("<li>Title:Song\n<li>Artist:Band") << true << false
        << QByteArray("<li>Title:Song\r\n<li>Artist:Band");
    QTest::newRow("a negative length counts as none")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: -4\r\n\r\nbody") << true << false
        << QByteArray("body");
    // The leading 12 is not used: the whole value must be a number, or the body runs until the
    // close.
    QTest::newRow("a length that is not a number counts as none")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\nbody") << true << false
        << QByteArray("body");
    QTest::newRow("a body cut short of its length fails")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort") << false << false
        << QByteArray();
    QTest::newRow("a close inside a chunk fails")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n01234") << false
        << false << QByteArray();
    // The data is whole, but only a chunk of size zero marks the end, so the close counts as a
    // cut.
    QTest::newRow("a close before the last chunk fails")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n") << false
        << false << QByteArray();
    QTest::newRow("a chunk size that is not hexadecimal fails")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\nab\r\n") << false
        << true << QByteArray();
    // Such a size must be refused rather than wrap round to a smaller one that would pass.
    QTest::newRow("a chunk size beyond 64 bits fails")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "1FFFFFFFFFFFFFFFF\r\nab\r\n")
        << false << true << QByteArray();
    QTest::newRow("a close in the headers fails")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << false << false << QByteArray();
    // The first line never ended, so it is not taken as a body without a status line.
    QTest::newRow("a close in the status line fails")
        << QByteArray("HTTP/1.1 20") << false << false << QByteArray();
    QTest::newRow("a close before any byte fails")
        << QByteArray() << false << false << QByteArray();
}

void TestReplyReader::reply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, succeeds);
    QFETCH(bool, completesBeforeClose);
    QFETCH(QByteArray, body);

    // Whole, and in the smallest pieces a socket can deliver.
    for (const qsizetype pieceSize : {qsizetype(1), qMax(reply.size(), qsizetype(1))}) {
        // Each pass needs a fresh reader, since a reader keeps its state once it has a verdict.
        // Both passes expect the same results: one-byte pieces split every CR LF, header and chunk
        // size, and none of that may change the outcome or its timing.
        ReplyReader reader;
        bool early = false;
        const Progress progress = readAll(reader, reply, pieceSize, early);
        QCOMPARE(progress, succeeds ? Progress::Complete : Progress::Failed);
        QCOMPARE(early, completesBeforeClose);
        if (succeeds)
            QCOMPARE(reader.body(), body);
    }
}

void TestReplyReader::capCountsEveryByteRead_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("succeeds");

    const qsizetype cap = ReplyReader::kDefaultCap;
    const QByteArray head = "HTTP/1.0 200 OK\r\n\r\n";
    // The head takes 19 bytes and the body the rest, so the total meets the cap exactly; the cap
    // is not a limit on the body alone.
    QTest::newRow("a reply of exactly the cap is read")
        << head + QByteArray(cap - head.size(), 'x') << true;
    // No length is given, so without the cap this reply would succeed at the close.
    QTest::newRow("one byte more fails") << head + QByteArray(cap - head.size() + 1, 'x') << false;
    // One such block is 25 bytes, so cap / 10 of them come to about two and a half times the cap.
    // Skipped replies must count too, or a peer could keep the reader busy forever.
    QTest::newRow("endless 100 Continue lines fail")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(cap / 10) << false;
    QTest::newRow("a length beyond the cap fails at once")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n") << false;
    QTest::newRow("a chunk beyond the cap fails at once")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7FFFFFFF\r\n") << false;
    // Each header line is 6 bytes. The added 1 makes up for the rounding down, so the headers pass
    // the cap without the status line: a cap of 100 would give 17 lines, or 102 bytes.
    QTest::newRow("headers count too")
        << QByteArray("HTTP/1.1 200 OK\r\n") + QByteArray("X: y\r\n").repeated(cap / 6 + 1)
        << false;
}

void TestReplyReader::capCountsEveryByteRead()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, succeeds);

    ReplyReader reader;
    bool early = false;
    QCOMPARE(readAll(reader, reply, 4096, early), succeeds ? Progress::Complete : Progress::Failed);
}

void TestReplyReader::bytesAfterACompleteReplyAreIgnored()
{
    ReplyReader reader;
    QCOMPARE(reader.feed("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA"),
             Progress::Complete);
    // Twice the cap would fail if these bytes were still counted. After completion, feed keeps
    // answering Complete and leaves the body alone, as it did with the "EXTRA" that came in the
    // same piece as the body.
    QCOMPARE(reader.feed(QByteArray(2 * ReplyReader::kDefaultCap, 'x')), Progress::Complete);
    QCOMPARE(reader.body(), QByteArray("ok"));
}

// No application object is created: the reader is driven by direct calls and needs no event loop
// here.
QTEST_APPLESS_MAIN(TestReplyReader)
#include "tst_replyreader.moc"
