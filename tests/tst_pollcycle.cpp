/*
 * Runs whole poll cycles against an HTTP peer on the local machine and a fake window probe, then
 * compares the captions written with the expected ones. Each test sets up its own peer, probe and
 * line store, and runCycle joins them: it hands PollCycle a sink that collects captions. The line
 * store belongs to the test, so two calls with the same store show what one cycle leaves for the
 * next.
 */
#include "nowplaying/httprequest.h"
#include "nowplaying/pollcycle.h"

#include "fakeprobe.h"
#include "loopbackpeer.h"

#include <QTest>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// Sends no Content-Length, so the body ends where the connection closes and may stop in the middle
// of a line.
LoopbackPeer::Answer okReply(const QByteArray &body)
{
    return {"HTTP/1.0 200 OK\r\n\r\n" + body};
}

QByteArray urlOf(const LoopbackPeer &peer)
{
    return currentlyPlayingUrl("localhost", QByteArray::number(peer.port()));
}

// Runs one cycle and returns every caption it wrote, in order.
QByteArrayList runCycle(XbmcWindowProbe &probe, const QByteArray &url, QByteArrayList &lineStore)
{
    QByteArrayList captions;
    // The PollCycle is a temporary whose members are gone after this call, so a second cycle sees
    // earlier lines only through lineStore. The sink holds a reference to the local list, so it
    // must not be called after run returns.
    PollCycle(probe, 2s).run(url, lineStore,
                             [&captions](const QByteArray &caption) { captions.append(caption); });
    return captions;
}

} // namespace

class TestPollCycle : public QObject
{
    Q_OBJECT

private slots:
    void captionAfterEveryLine_data();
    void captionAfterEveryLine();
    void withoutXbmcNothingIsAsked();
    void failedFetchKeepsWhatWasThere();
    void identicalRepliesWriteTheSameCaptions();
};

void TestPollCycle::captionAfterEveryLine_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("captions");

    // The folder and the extension are dropped from the file name. The title then replaces that
    // caption, and the artist is put before the title.
    QTest::newRow("file name, then title, then artist")
        << QByteArray("<li>Filename:/music/Band - Song.mp3\n<li>Title:Song\n<li>Artist:Band\n")
        << QByteArrayList{"Band - Song", "Song", "Band - Song"};
    // Once artist and title are known, a later file name does not displace them: x.mp3 leaves
    // "Band - Song".
    QTest::newRow("the same lines in another order end the same")
        << QByteArray("<li>Artist:Band\r\n<li>Title:Song\r\n<li>Filename:x.mp3\r\n")
        << QByteArrayList{"Band", "Band - Song", "Band - Song"};
    QTest::newRow("a last line without a line end is published whole")
        << QByteArray("<li>Title:Song\n<li>Artist:Band") << QByteArrayList{"Song", "Band - Song"};
    QTest::newRow("nothing playing")
        << QByteArray("<html>\n<li>Filename:[Nothing Playing]\n</html>")
        << QByteArrayList{"Quillcast", "Quillcast", "Quillcast"};
    QTest::newRow("an empty reply still writes the caption once")
        << QByteArray() << QByteArrayList{"Quillcast"};
    // The second title clears the first instead of being skipped, so the caption falls back to the
    // default.
    QTest::newRow("a later empty title wins")
        << QByteArray("<li>Title:Song\n<li>Title:\n") << QByteArrayList{"Song", "Quillcast"};
}

void TestPollCycle::captionAfterEveryLine()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, captions);

    LoopbackPeer peer(okReply(body));
    FakeProbe probe;
    QByteArrayList lineStore;
    QCOMPARE(runCycle(probe, urlOf(peer), lineStore), captions);
    // The store starts empty and gains one entry per caption, even for the empty reply.
    QCOMPARE(lineStore.size(), captions.size());
}

void TestPollCycle::withoutXbmcNothingIsAsked()
{
    LoopbackPeer peer(okReply("<li>Title:Song\n"));
    FakeProbe probe(false);
    // Seeded so that a cycle which cleared the store without asking the peer would be noticed.
    QByteArrayList lineStore{"earlier line"};
    QCOMPARE(runCycle(probe, urlOf(peer), lineStore), QByteArrayList{"Quillcast"});
    QCOMPARE(lineStore, QByteArrayList{"earlier line"});
    QVERIFY(peer.requests().isEmpty());
}

void TestPollCycle::failedFetchKeepsWhatWasThere()
{
    // Atomic, so the answer handler may read it on another thread than the one that sets it.
    std::atomic<bool> peerWorks = true;
    LoopbackPeer peer([&peerWorks](int, const QByteArray &) {
        return peerWorks ? okReply("<li>Title:Song\n<li>Artist:Band\n")
                         : LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\n"};
    });
    FakeProbe probe;
    QByteArrayList lineStore;
    runCycle(probe, urlOf(peer), lineStore);
    const QByteArrayList linesBefore = lineStore;

    peerWorks = false;
    // A failed fetch writes no caption at all, not even the default, so the one already shown
    // stays.
    QCOMPARE(runCycle(probe, urlOf(peer), lineStore), QByteArrayList());
    QCOMPARE(lineStore, linesBefore);
    // Two requests prove that the second cycle did ask and failed on the reply, which announces 99
    // bytes and delivers none.
    QCOMPARE(peer.requests().size(), 2);
}

void TestPollCycle::identicalRepliesWriteTheSameCaptions()
{
    LoopbackPeer peer(okReply("<li>Title:Song\n<li>Artist:Band\n"));
    FakeProbe probe;
    QByteArrayList lineStore;
    const QByteArrayList first = runCycle(probe, urlOf(peer), lineStore);
    // The filled store must not leak into the second cycle: were the old artist still in use, its
    // first caption would be "Band - Song" instead of "Song".
    QCOMPARE(runCycle(probe, urlOf(peer), lineStore), first);
}

QTEST_GUILESS_MAIN(TestPollCycle)
#include "tst_pollcycle.moc"
