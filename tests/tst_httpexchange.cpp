/*
 * Runs HttpGetToStream over real sockets against a LoopbackPeer that plays the server, and checks
 * both ends of the exchange: the bytes that the peer received and the body or failure that the
 * caller gets. The URLs come from currentlyPlayingUrl, so the parsing of host and port is
 * exercised along with the transfer. Where a test uses a peer, the peer is built before the URL,
 * since the URL needs its port. The _data methods fill the rows that the tests of the same name
 * fetch.
 */
#include "nowplaying/httpexchange.h"
#include "nowplaying/httprequest.h"

#include "loopbackpeer.h"
#include "refusingport.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

const QByteArray kOkReply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<li>Title:Song\n";

QByteArray portText(const LoopbackPeer &peer)
{
    return QByteArray::number(peer.port());
}

} // namespace

class TestHttpExchange : public QObject
{
    Q_OBJECT

private slots:
    void requestOnTheWire_data();
    void requestOnTheWire();
    void replyBodyArrivesAsSent();
    void portWithLeadingZerosReachesTheSamePort();
    void failures_data();
    void failures();
    void silentPeerFailsAfterTheWaitLimit();
    void failureEmptiesTheStream();

private:
    // A member, so the port that failures_data() writes into its rows is still held when
    // failures() connects to it.
    const RefusingPort m_refusing;
};

void TestHttpExchange::requestOnTheWire_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("hostLine");
    QTest::addColumn<QByteArray>("extraLine");

    QTest::newRow("localhost") << QByteArray("localhost") << QByteArray("localhost")
                               << QByteArray();
    QTest::newRow("an empty host goes to localhost")
        << QByteArray() << QByteArray("localhost") << QByteArray();
    QTest::newRow("an address") << QByteArray("127.0.0.1") << QByteArray("127.0.0.1")
                                << QByteArray();
    QTest::newRow("credentials are sent as basic authorization")
        << QByteArray("xbmc:s3cret@localhost") << QByteArray("localhost")
        << QByteArray("Authorization: Basic eGJtYzpzM2NyZXQ=\r\n");
}

void TestHttpExchange::requestOnTheWire()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, hostLine);
    QFETCH(QByteArray, extraLine);

    LoopbackPeer peer(LoopbackPeer::Answer{kOkReply});
    QByteArray stream;
    QVERIFY(HttpGetToStream(currentlyPlayingUrl(host, portText(peer)), stream));
    // Comparing the whole list also fails on a second request: one call has to mean one request.
    QCOMPARE(peer.requests(),
             QByteArrayList{"GET /xbmcCmds/xbmcHttp?command=getcurrentlyplaying HTTP/1.0\r\n"
                            "Host: " +
                            hostLine + ':' + portText(peer) + "\r\n" + extraLine +
                            "Keep-Alive: 300\r\n"
                            "Connection: keep-alive\r\n"
                            "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"
                            "\r\n"});
}

void TestHttpExchange::replyBodyArrivesAsSent()
{
    // The length keeps the zero byte inside the body, where the literal alone would end: 6 + 2 +
    // 10 + 2 + 4 + 1 + 7 = 32.
    const QByteArray body("<html>\r\n<li>Title:\xff\x00Song\n</html>", 32);
    // The status is 404 and the call still succeeds: what counts is that the reply arrived. With
    // no Content-Length, the end of the connection ends the body.
    LoopbackPeer peer(LoopbackPeer::Answer{"HTTP/1.1 404 Not Found\r\n\r\n" + body});
    QByteArray stream;
    QVERIFY(HttpGetToStream(currentlyPlayingUrl("localhost", portText(peer)), stream));
    QCOMPARE(stream, body);
}

void TestHttpExchange::portWithLeadingZerosReachesTheSamePort()
{
    LoopbackPeer peer(LoopbackPeer::Answer{kOkReply});
    QByteArray stream;
    QVERIFY(HttpGetToStream(currentlyPlayingUrl("localhost", "00" + portText(peer)), stream));
    QCOMPARE(peer.requests().size(), 1);
    // The zeros stay in the Host line although the connection goes to the plain number: port 40000
    // is sent as 0040000.
    QVERIFY(
        peer.requests().constFirst().contains("\r\nHost: localhost:00" + portText(peer) + "\r\n"));
}

void TestHttpExchange::failures_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("port");

    const QByteArray closedPort = QByteArray::number(m_refusing.port());
    QTest::newRow("a refused connection") << QByteArray("127.0.0.1") << closedPort;
    QTest::newRow("a host name that does not resolve")
        << QByteArray("no-such-host.invalid") << QByteArray("80");
    QTest::newRow("an empty port") << QByteArray("localhost") << QByteArray();
    QTest::newRow("a port that is no number and no service")
        << QByteArray("localhost") << QByteArray("eighty");
    // The parts are joined with a colon, so the port text becomes the closed port, a colon and 80,
    // which is no number.
    QTest::newRow("a colon in the host spoils the port")
        << QByteArray("localhost:" + closedPort) << QByteArray("80");
    QTest::newRow("an encrypted scheme") << QByteArray("https://localhost") << QByteArray("443");
}

void TestHttpExchange::failures()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, port);
    QByteArray stream;
    QVERIFY(!HttpGetToStream(currentlyPlayingUrl(host, port), stream, 2s));
}

void TestHttpExchange::silentPeerFailsAfterTheWaitLimit()
{
    using Then = LoopbackPeer::Answer::Then;
    // The headers never end and the connection stays open, so nothing but the wait limit can
    // finish the call.
    LoopbackPeer peer(LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\n", Then::HoldOpen});
    QByteArray stream;
    QVERIFY(!HttpGetToStream(currentlyPlayingUrl("localhost", portText(peer)), stream, 200ms));
}

void TestHttpExchange::failureEmptiesTheStream()
{
    // Fifty bytes are announced and five sent, so the reply is cut short.
    LoopbackPeer peer(LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nshort"});
    QByteArray stream = "left over from before";
    QVERIFY(!HttpGetToStream(currentlyPlayingUrl("localhost", portText(peer)), stream));
    QVERIFY(stream.isEmpty());
}

QTEST_GUILESS_MAIN(TestHttpExchange)
#include "tst_httpexchange.moc"
