// Peers that misbehave on purpose: each must end in a clean success or failure, publish nothing
// wrong, and leave the next cycle working.

#include "fakeprobe.h"
#include "loopbackpeer.h"
#include "nowplaying/httpexchange.h"
#include "nowplaying/httprequest.h"
#include "nowplaying/pollcycle.h"
#include "nowplaying/replyreader.h"
#include "nowplaying/replytext.h"
#include "refusingport.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

enum class Target
{
    Peer,         // the scripted peer below
    Refused,      // a loopback port where nobody listens
    Unresolvable, // a name the resolver can never know
};

const QByteArray kGoodBody = "<html>\n<li>Artist:Band\n<li>Title:Song\n";

// Long enough for silence to be the only way a row can end in failure by time.
constexpr std::chrono::milliseconds kPatientLimit = 30s;
constexpr std::chrono::milliseconds kShortLimit = 200ms;

QByteArray statusAndHeaders(QByteArrayView headers = {})
{
    return "HTTP/1.0 200 OK\r\n" + headers.toByteArray() + "\r\n";
}

QByteArray withLength(QByteArrayView body)
{
    return statusAndHeaders("Content-Length: " + QByteArray::number(body.size()) + "\r\n") +
           body.toByteArray();
}

QByteArray chunked(QByteArrayView chunks)
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks.toByteArray();
}

QByteArray binaryGarbage()
{
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.append(char((i * 131 + 7) % 256));
    bytes.append(QByteArray("\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c\xbc\xff\xfe\0\0", 15));
    return bytes;
}

QByteArray urlOf(quint16 port)
{
    return currentlyPlayingUrl("127.0.0.1", QByteArray::number(port));
}

} // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(LoopbackPeer::Answer::Then)

class TestHostilePeers : public QObject
{
    Q_OBJECT

private slots:
    void exchange_data() { hostilePeers(); }
    void exchange();
    void pollCycle_data() { hostilePeers(); }
    void pollCycle();
    void replyArrivingInOnePiece_data();
    void replyArrivingInOnePiece();

private:
    void hostilePeers();

    // A peer that gives the row's answer on its first connection and a good reply after it;
    // rows that never reach it get only good replies.
    std::unique_ptr<LoopbackPeer> rowPeer()
    {
        QFETCH(Target, target);
        QFETCH(QByteArray, answer);
        QFETCH(LoopbackPeer::Answer::Then, then);
        const bool rowUsesPeer = target == Target::Peer;
        return std::make_unique<LoopbackPeer>(
            [rowUsesPeer, answer, then](int connection, const QByteArray &) {
                return rowUsesPeer && connection == 0 ? LoopbackPeer::Answer{answer, then}
                                                      : LoopbackPeer::Answer{withLength(kGoodBody)};
            });
    }

    QByteArray rowUrl(const LoopbackPeer &peer, const RefusingPort &refusing)
    {
        QFETCH(Target, target);
        switch (target) {
        case Target::Peer:
            return urlOf(peer.port());
        case Target::Refused:
            return urlOf(refusing.port());
        case Target::Unresolvable:
            return currentlyPlayingUrl("no-such-host.invalid", "80");
        }
        return {};
    }
};

void TestHostilePeers::hostilePeers()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<LoopbackPeer::Answer::Then>("then");
    QTest::addColumn<int>("waitLimitMs");
    QTest::addColumn<bool>("expectedSuccess");
    QTest::addColumn<QByteArray>("expectedBody");

    using Then = LoopbackPeer::Answer::Then;
    const int patient = int(kPatientLimit.count());
    const int brief = int(kShortLimit.count());
    const QByteArray mebibyte(1024 * 1024, 'x');
    const QByteArray longLine = "<li>Title:" + QByteArray(200 * 1024, 's');

    QTest::newRow("a well-behaved peer is read whole")
        << Target::Peer << withLength(kGoodBody) << Then::Close << patient << true << kGoodBody;
    QTest::newRow("a refused connection fails")
        << Target::Refused << QByteArray() << Then::Close << patient << false << QByteArray();
    QTest::newRow("a host name nobody can resolve fails")
        << Target::Unresolvable << QByteArray() << Then::Close << patient << false << QByteArray();
    QTest::newRow("a peer that accepts and stays silent fails at the wait limit")
        << Target::Peer << QByteArray() << Then::HoldOpen << brief << false << QByteArray();
    QTest::newRow("a peer that closes without a word fails")
        << Target::Peer << QByteArray() << Then::Close << patient << false << QByteArray();
    QTest::newRow("a close inside the status line fails")
        << Target::Peer << QByteArray("HTTP/1.0 20") << Then::Close << patient << false
        << QByteArray();
    QTest::newRow("a close inside a header line fails")
        << Target::Peer << QByteArray("HTTP/1.0 200 OK\r\nContent-Ty") << Then::Close << patient
        << false << QByteArray();
    QTest::newRow("a close before the empty line that ends the headers fails")
        << Target::Peer << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n") << Then::Close
        << patient << false << QByteArray();
    QTest::newRow("a close inside a body of announced length fails")
        << Target::Peer << statusAndHeaders("Content-Length: 100\r\n") + "short" << Then::Close
        << patient << false << QByteArray();
    QTest::newRow("silence inside a body of announced length fails at the wait limit")
        << Target::Peer << statusAndHeaders("Content-Length: 100\r\n") + "short" << Then::HoldOpen
        << brief << false << QByteArray();
    QTest::newRow("a body of announced length ends the reply though the peer stays")
        << Target::Peer << withLength("<li>Title:Song") << Then::HoldOpen << brief << true
        << QByteArray("<li>Title:Song");
    QTest::newRow("a body without length that the peer leaves open fails at the wait limit")
        << Target::Peer << statusAndHeaders() + "<li>Title:Song" << Then::HoldOpen << brief << false
        << QByteArray();
    QTest::newRow("a close inside a chunk fails")
        << Target::Peer << chunked("a\r\n<li>Ti") << Then::Close << patient << false
        << QByteArray();
    QTest::newRow("a close between chunks fails")
        << Target::Peer << chunked("4\r\n<li>\r\n") << Then::Close << patient << false
        << QByteArray();
    QTest::newRow("a chunk size that is no number fails")
        << Target::Peer << chunked("zz\r\n<li>Title:Song\r\n0\r\n\r\n") << Then::Close << patient
        << false << QByteArray();
    QTest::newRow("a chunk size beyond 64 bits fails")
        << Target::Peer << chunked("10000000000000000\r\n<li>Title:Song\r\n0\r\n\r\n")
        << Then::Close << patient << false << QByteArray();
    QTest::newRow("a chunk size of all 64 bits set fails")
        << Target::Peer << chunked("ffffffffffffffff\r\n<li>Title:Song\r\n0\r\n\r\n") << Then::Close
        << patient << false << QByteArray();
    QTest::newRow("a chunk size that fits 64 bits but not the cap fails")
        << Target::Peer << chunked("7fffffffffffffff\r\n<li>Title:Song\r\n0\r\n\r\n") << Then::Close
        << patient << false << QByteArray();
    QTest::newRow("sound chunks still arrive whole")
        << Target::Peer << chunked("4\r\n<li>\r\nA;ext=1\r\nTitle:Song\r\n0\r\n\r\n") << Then::Close
        << patient << true << QByteArray("<li>Title:Song");
    QTest::newRow("a negative Content-Length counts as none and the body runs to the close")
        << Target::Peer << statusAndHeaders("Content-Length: -5\r\n") + "<li>Title:Song"
        << Then::Close << patient << true << QByteArray("<li>Title:Song");
    QTest::newRow("a Content-Length that is no number counts as none")
        << Target::Peer << statusAndHeaders("Content-Length: lots\r\n") + "<li>Title:Song"
        << Then::Close << patient << true << QByteArray("<li>Title:Song");
    QTest::newRow("a Content-Length beyond the cap fails before any body")
        << Target::Peer << statusAndHeaders("Content-Length: 9223372036854775807\r\n") + "<li>"
        << Then::HoldOpen << patient << false << QByteArray();
    QTest::newRow("a Content-Length beyond 64 bits fails like any length beyond the cap")
        << Target::Peer << statusAndHeaders("Content-Length: 99999999999999999999\r\n") + "<li>"
        << Then::Close << patient << false << QByteArray();
    QTest::newRow("endless interim replies fail at the cap")
        << Target::Peer << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << Then::Repeat << patient
        << false << QByteArray();
    QTest::newRow("an endless status line fails at the cap")
        << Target::Peer << QByteArray("HTTP/1.1 200 OOOOOOOOOOOOOOOO") << Then::Repeat << patient
        << false << QByteArray();
    QTest::newRow("a 10 MB body without length fails at the cap")
        << Target::Peer << statusAndHeaders() + mebibyte.repeated(10) << Then::Close << patient
        << false << QByteArray();
    QTest::newRow("a 10 MB body of announced length fails at the cap")
        << Target::Peer << withLength(mebibyte.repeated(10)) << Then::Close << patient << false
        << QByteArray();
    QTest::newRow("a 10 MB body in chunks fails at the cap")
        << Target::Peer << chunked(("100000\r\n" + mebibyte + "\r\n").repeated(10) + "0\r\n\r\n")
        << Then::Close << patient << false << QByteArray();
    QTest::newRow("one line of 200 kB is read whole")
        << Target::Peer << withLength(longLine) << Then::Close << patient << true << longLine;
    QTest::newRow("binary garbage with zero bytes is a body like any other")
        << Target::Peer << withLength(binaryGarbage()) << Then::Close << patient << true
        << binaryGarbage();
    QTest::newRow("binary garbage in place of a status line is the body, up to the close")
        << Target::Peer << QByteArray("\xff\0\xc3(\n\0\xfe", 7) << Then::Close << patient << true
        << QByteArray("\xff\0\xc3(\r\n\0\xfe", 8);
}

void TestHostilePeers::exchange()
{
    QFETCH(int, waitLimitMs);
    QFETCH(bool, expectedSuccess);
    QFETCH(QByteArray, expectedBody);
    const std::unique_ptr<LoopbackPeer> peer = rowPeer();
    const RefusingPort refusing;

    QByteArray stream = "left over from an earlier exchange";
    const bool succeeded =
        HttpGetToStream(rowUrl(*peer, refusing), stream, std::chrono::milliseconds(waitLimitMs));
    QCOMPARE(succeeded, expectedSuccess);
    QCOMPARE(stream, expectedBody);

    // Nothing of the broken exchange lingers: the same peer is served normally next time.
    QVERIFY(HttpGetToStream(urlOf(peer->port()), stream, kPatientLimit));
    QCOMPARE(stream, kGoodBody);
}

void TestHostilePeers::pollCycle()
{
    QFETCH(int, waitLimitMs);
    QFETCH(bool, expectedSuccess);
    QFETCH(QByteArray, expectedBody);
    const std::unique_ptr<LoopbackPeer> peer = rowPeer();
    const RefusingPort refusing;
    FakeProbe probe;
    const PollCycle cycle(probe, std::chrono::milliseconds(waitLimitMs));

    const QByteArrayList earlierLines = {"<li>Artist:Earlier", "<li>Title:Song"};
    QByteArrayList lineStore = earlierLines;
    QByteArrayList captions;
    const CaptionWriter recordCaption = [&captions](const QByteArray &caption) {
        captions.append(caption);
    };

    cycle.run(rowUrl(*peer, refusing), lineStore, recordCaption);
    if (expectedSuccess) {
        QCOMPARE(lineStore, replyLines(expectedBody));
        QCOMPARE(captions.size(), lineStore.size());
    } else {
        QCOMPARE(lineStore, earlierLines);
        QCOMPARE(captions, QByteArrayList());
    }

    captions.clear();
    cycle.run(urlOf(peer->port()), lineStore, recordCaption);
    QCOMPARE(lineStore, QByteArrayList({"<html>", "<li>Artist:Band", "<li>Title:Song"}));
    QCOMPARE(captions, QByteArrayList({"Quillcast", "Band", "Band - Song"}));
}

// A fast peer on loopback can deliver a whole reply in one read; the cap must hold then too.
void TestHostilePeers::replyArrivingInOnePiece_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("expectedSuccess");

    const qsizetype cap = ReplyReader::kDefaultCap;
    const QByteArray halfCap(cap / 2, 'x');
    const QByteArray chunk = QByteArray::number(halfCap.size(), 16) + "\r\n" + halfCap + "\r\n";
    const qsizetype headSize = withLength(halfCap + halfCap).size() - cap; // length of 7 digits
    const QByteArray fullBody(cap - headSize, 'x');

    QTest::newRow("chunks that add up to more than the cap fail")
        << chunked(chunk + chunk + "0\r\n\r\n") << false;
    QTest::newRow("a body within the cap whose headers push the reply over it fails")
        << withLength(halfCap + halfCap) << false;
    QTest::newRow("a reply of exactly the cap succeeds") << withLength(fullBody) << true;
    QTest::newRow("one byte more fails") << withLength(fullBody + 'x') << false;
    QTest::newRow("bytes after a complete reply do not count")
        << withLength(fullBody) + QByteArray(cap, 'y') << true;
}

void TestHostilePeers::replyArrivingInOnePiece()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, expectedSuccess);

    ReplyReader reader;
    QCOMPARE(reader.feed(bytes),
             expectedSuccess ? ReplyReader::Progress::Complete : ReplyReader::Progress::Failed);
    QVERIFY(reader.body().size() <= ReplyReader::kDefaultCap);
}

QTEST_GUILESS_MAIN(TestHostilePeers)
#include "tst_hostilepeers.moc"
