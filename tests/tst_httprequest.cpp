/*
 * Checks the text side of the request with no network: currentlyPlayingUrl joins host, port and
 * command path into one string, parseUrl splits that string into an HttpTarget, and requestBytes
 * turns the target into the bytes to send. The table-driven cases start from a host and a port and
 * follow them through this chain, because plain joining lets a character in the host decide where
 * the port or the path begins.
 */
#include "nowplaying/httprequest.h"

#include <QTest>

class TestHttpRequest : public QObject
{
    Q_OBJECT

private slots:
    void urlJoinsHostPortAndPath();
    void parseUrl_data();
    void parseUrl();
    void encryptedSchemesAreRefused_data();
    void encryptedSchemesAreRefused();
    void requestBytes_data();
    void requestBytes();
};

void TestHttpRequest::urlJoinsHostPortAndPath()
{
    QCOMPARE(currentlyPlayingUrl("localhost", "80"),
             QByteArray("localhost:80/xbmcCmds/xbmcHttp?command=getcurrentlyplaying"));
    // Joining neither trims nor escapes: the spaces come out where they went in.
    QCOMPARE(currentlyPlayingUrl(" my host ", " 80"),
             QByteArray(" my host : 80/xbmcCmds/xbmcHttp?command=getcurrentlyplaying"));
}

void TestHttpRequest::parseUrl_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("expectedHost");
    QTest::addColumn<QByteArray>("expectedPort");
    QTest::addColumn<QByteArray>("expectedUri");
    QTest::addColumn<bool>("expectedIpv6");

    const QByteArray path = "/xbmcCmds/xbmcHttp?command=getcurrentlyplaying";
    QTest::newRow("the defaults give host, port and the command path")
        << QByteArray("localhost") << QByteArray("80") << QByteArray("localhost")
        << QByteArray("80") << path << false;
    QTest::newRow("the port stays text, leading zeros and all")
        << QByteArray("xbmc.lan") << QByteArray("080") << QByteArray("xbmc.lan")
        << QByteArray("080") << path << false;
    QTest::newRow("an empty host means localhost")
        << QByteArray() << QByteArray("80") << QByteArray("localhost") << QByteArray("80") << path
        << false;
    QTest::newRow("an http scheme in the host changes nothing")
        << QByteArray("http://xbmc.lan") << QByteArray("8080") << QByteArray("xbmc.lan")
        << QByteArray("8080") << path << false;
    // The host ends at the first colon and the port runs on to the slash, so localhost:8080:80/...
    // gives the port text 8080:80. parseUrl takes it as it is; that it names no port shows only
    // when connecting.
    QTest::newRow("a colon in the host moves the rest into the port")
        << QByteArray("localhost:8080") << QByteArray("80") << QByteArray("localhost")
        << QByteArray("8080:80") << path << false;
    // The joined text is xbmc.lan/sub:80/..., whose host ends at the slash. No colon came before
    // it, so the port is the default 80, and the typed :80 is now part of the path.
    QTest::newRow("a slash in the host moves the rest into the request path")
        << QByteArray("xbmc.lan/sub") << QByteArray("80") << QByteArray("xbmc.lan")
        << QByteArray("80") << QByteArray("/sub:80") + path << false;
    // The brackets are stripped from the host, and the flag remembers them: requestBytes needs it
    // to put them back in the Host line.
    QTest::newRow("a bracketed host is an IPv6 address with its port after the bracket")
        << QByteArray("[::1]") << QByteArray("8080") << QByteArray("::1") << QByteArray("8080")
        << path << true;
    QTest::newRow("credentials before an at sign are not part of the host")
        << QByteArray("user:pass@xbmc.lan") << QByteArray("80") << QByteArray("xbmc.lan")
        << QByteArray("80") << path << false;
    // The colon is there with nothing after it. That does not bring in the default 80, unlike a
    // URL whose host is followed by no colon at all.
    QTest::newRow("an empty port stays empty")
        << QByteArray("localhost") << QByteArray() << QByteArray("localhost") << QByteArray()
        << path << false;
}

void TestHttpRequest::parseUrl()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, expectedHost);
    QFETCH(QByteArray, expectedPort);
    QFETCH(QByteArray, expectedUri);
    QFETCH(bool, expectedIpv6);

    // The leading :: reaches the free function; inside the class, the plain name means this test.
    const std::optional<HttpTarget> target = ::parseUrl(currentlyPlayingUrl(host, port));
    // QVERIFY leaves the test when there is no target, so the lines below may dereference it.
    QVERIFY(target);
    QCOMPARE(target->host, expectedHost);
    QCOMPARE(target->port, expectedPort);
    QCOMPARE(target->uri, expectedUri);
    QCOMPARE(target->ipv6Literal, expectedIpv6);
}

void TestHttpRequest::encryptedSchemesAreRefused_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("https") << QByteArray("https://xbmc.lan");
    // The scheme is matched without regard to letter case, so capitals are no way past the
    // refusal.
    QTest::newRow("https in capitals") << QByteArray("HTTPS://xbmc.lan");
}

void TestHttpRequest::encryptedSchemesAreRefused()
{
    QFETCH(QByteArray, host);
    QVERIFY(!::parseUrl(currentlyPlayingUrl(host, "80")));
}

void TestHttpRequest::requestBytes_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray requestLine =
        "GET /xbmcCmds/xbmcHttp?command=getcurrentlyplaying HTTP/1.0\r\n";
    const QByteArray tail = "Keep-Alive: 300\r\n"
                            "Connection: keep-alive\r\n"
                            "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"
                            "\r\n";
    QTest::newRow("the defaults") << QByteArray("localhost") << QByteArray("80")
                                  << requestLine + "Host: localhost\r\n" + tail;
    QTest::newRow("another port is named in the Host line")
        << QByteArray("localhost") << QByteArray("8080")
        << requestLine + "Host: localhost:8080\r\n" + tail;
    // The Host line drops the port when its text is 80, yet 080, the same number, is written out:
    // the text is compared, not the number.
    QTest::newRow("the port is named as typed") << QByteArray("localhost") << QByteArray("080")
                                                << requestLine + "Host: localhost:080\r\n" + tail;
    QTest::newRow("an empty host is localhost")
        << QByteArray() << QByteArray("80") << requestLine + "Host: localhost\r\n" + tail;
    QTest::newRow("user and password go as basic authorization")
        << QByteArray("user:pass@xbmc.lan") << QByteArray("80")
        << requestLine + "Host: xbmc.lan\r\nAuthorization: Basic dXNlcjpwYXNz\r\n" + tail;
    // Basic authorization encodes user, colon and password, so an empty password still leaves the
    // colon: what is encoded is "user:".
    QTest::newRow("a user alone keeps the colon")
        << QByteArray("user@xbmc.lan") << QByteArray("80")
        << requestLine + "Host: xbmc.lan\r\nAuthorization: Basic dXNlcjo=\r\n" + tail;
    // The escapes are decoded after the URL has been split. Decoded earlier, the at sign from %40
    // could be taken for the one that ends the credentials.
    QTest::newRow("escapes in the credentials are decoded")
        << QByteArray("us%40er:p%3Ass@xbmc.lan") << QByteArray("80")
        << requestLine + "Host: xbmc.lan\r\nAuthorization: Basic " +
               QByteArray("us@er:p:ss").toBase64() + "\r\n" + tail;
    QTest::newRow("an IPv6 host is bracketed in the Host line")
        << QByteArray("[::1]") << QByteArray("8080") << requestLine + "Host: [::1]:8080\r\n" + tail;
}

void TestHttpRequest::requestBytes()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, expected);

    const std::optional<HttpTarget> target = ::parseUrl(currentlyPlayingUrl(host, port));
    QVERIFY(target);
    QCOMPARE(::requestBytes(*target), expected);
}

// Runs with no application object: these functions need neither an event loop nor a display.
QTEST_APPLESS_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
