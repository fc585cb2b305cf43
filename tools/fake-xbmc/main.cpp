// fake-xbmc plays XBMC for Quillcast: it opens a window of class "XBMC" titled "XBMC" and
// answers the currently-playing command of XBMC's HTTP interface on 127.0.0.1, from a reply
// file or from a built-in page, and its commands for pause, stop, next, previous, seek and
// volume with OK. With --kodi it plays Kodi instead: a window of class "Kodi"
// titled "Kodi", and answers to the JSON-RPC request on /jsonrpc; with --kodi-tcp, Kodi's TCP
// interface on port 9090 (koditcp.h). It lets anyone try Quillcast, and its tests run it,
// without a media center.

#include "koditcp.h"
#include "xbmcpage.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// Copied with an explicit size, so the copy doesn't depend on a null after the last character.
const QByteArray kXbmcTarget(kCurrentlyPlayingTarget.data(),
                             qsizetype(kCurrentlyPlayingTarget.size()));
const QByteArray kXbmcPage(kExamplePage.data(), qsizetype(kExamplePage.size()));
const QByteArray kCommandAnswer(kCommandDone.data(), qsizetype(kCommandDone.size()));
const QByteArray kJsonRpcTarget = "/jsonrpc";

// Kodi 20's answer to Quillcast's request while it plays a song, and while it plays nothing.
const QByteArray kKodiPlaying =
    R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Artist":"Nina Simone",)"
    R"("MusicPlayer.Title":"Sinnerman","Player.Filename":"07 Sinnerman.flac",)"
    R"("Player.Filenameandpath":"smb://mediabox/music/Nina Simone/Pastel Blues/07 Sinnerman.flac",)"
    R"("VideoPlayer.Artist":"","VideoPlayer.Episode":"","VideoPlayer.Season":"",)"
    R"("VideoPlayer.TVShowTitle":"","VideoPlayer.Title":""}},)"
    R"({"id":2,"jsonrpc":"2.0","result":{"Player.Paused":false}}])";
// Player.Paused is false here just as it is while a song plays. Only the empty labels tell the two
// answers apart.
const QByteArray kKodiStopped =
    R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Artist":"","MusicPlayer.Title":"",)"
    R"("Player.Filename":"","Player.Filenameandpath":"","VideoPlayer.Artist":"",)"
    R"("VideoPlayer.Episode":"","VideoPlayer.Season":"","VideoPlayer.TVShowTitle":"",)"
    R"("VideoPlayer.Title":""}},{"id":2,"jsonrpc":"2.0","result":{"Player.Paused":false}}])";

// A request is complete after the empty line that ends its headers and the body they announce.
constexpr qsizetype kLargestRequest = 64 * 1024;

// Gives the offset of the first body byte, or -1 while the empty line hasn't come. "GET /
// HTTP/1.0\r\n\r\n" gives 14 + 4 = 18, its whole size, so its body is empty.
qsizetype headersEnd(const QByteArray &request)
{
    const qsizetype crlf = request.indexOf("\r\n\r\n");
    const qsizetype lf = request.indexOf("\n\n");
    // Bare line feeds are accepted as well as CRLF. The earlier of the two ends the headers, so an
    // empty line of the other style inside the body isn't taken for their end.
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 4;
    return lf >= 0 ? lf + 2 : -1;
}

// Callers expect exactly three words: method, target and version. Empty words are kept by the
// split, so two spaces in a row give four words and the request is turned down with a 404.
QList<QByteArray> requestLineWords(const QByteArray &request)
{
    return request.left(request.indexOf('\n')).trimmed().split(' ');
}

// The name must be given in lower case, since only the request's side is lowered. The first
// matching header wins, its value keeps its case, and a missing header gives an empty value.
QByteArray headerValue(const QByteArray &request, const QByteArray &name)
{
    const qsizetype end = headersEnd(request);
    // The search stops where the headers end, so a line of the body that looks like a header is
    // never found. While the end hasn't come, all that was received is searched.
    for (const QByteArray &line : request.left(end < 0 ? request.size() : end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, and those that begin with one, are passed over. "Content-Length:
        // 5\r" matches "content-length" and gives "5", because trimming also takes off the
        // carriage return left by the split.
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Called again after every read with all that has come so far, so it must give false for a partial
// request and mustn't rely on anything kept between calls.
bool requestComplete(const QByteArray &request)
{
    // Comes first so that a client that never ends its headers, or announces a huge body, is
    // answered once this much has come instead of being collected without end.
    if (request.size() >= kLargestRequest)
        return true;
    const qsizetype end = headersEnd(request);
    // A missing or unreadable length converts to 0, so a GET is complete at its empty line. With
    // headers of 60 bytes and a length of 10, 65 bytes received give 5 >= 10 and we wait on; 70
    // bytes complete the request.
    return end >= 0 && request.size() - end >= headerValue(request, "content-length").toLongLong();
}

QByteArray response(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.0 " + status +
           "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// As Kodi's web server answers: HTTP/1.1, and the connection closed after one request from an
// HTTP/1.0 client.
QByteArray kodiResponse(const QByteArray &status, const QByteArray &headers, const QByteArray &body)
{
    // Each line in headers must bring its own CRLF, because Content-Length follows directly. Empty
    // headers therefore add nothing, not even an empty line that would end the headers early.
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The last two fields are read only while on is true; for XBMC's page they change nothing. The
// order of the fields matters, as main fills them by position.
struct KodiMode
{
    bool on = false;
    bool stopped = false;
    QByteArray credentials; // "user:password" that Kodi asks for; empty when it asks none
};

// Every connection runs through the same steps: acceptConnections collects the bytes,
// requestComplete decides when to stop, record stores them and answer builds the reply. Nothing a
// request says is remembered for the next one, so a pause or stop command doesn't change the page.
// All of it happens in signal handlers, so the event loop must be running.
class FakeWebServer : public QObject
{
public:
    FakeWebServer(QString replyFile, QString recordFile, KodiMode kodi)
        : m_replyFile(std::move(replyFile)), m_recordFile(std::move(recordFile)),
          m_kodi(std::move(kodi))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &FakeWebServer::acceptConnections);
    }

    // Listens on IPv4's loopback address only. With port 0 the system picks a free port, which
    // port() tells only after this has succeeded.
    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    // One request per connection, as in HTTP/1.0: read it, answer, close.
    struct Exchange
    {
        // Grows with each read, since TCP may deliver one request in several pieces.
        QByteArray request;
        // Goes from false to true once and never back. Both handlers of the connection look at it,
        // so that a request is recorded a single time.
        bool answered = false;
    };

    void acceptConnections()
    {
        // One signal may stand for several waiting connections, so all of them are taken before
        // returning.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Shared by the two handlers below and freed with them when the socket is deleted.
            const auto exchange = std::make_shared<Exchange>();
            // The socket is also the context of the connection, so the handler can't run once the
            // socket is gone.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, exchange] {
                // Whatever a client sends after its first request is neither answered nor
                // recorded.
                if (exchange->answered)
                    return;
                exchange->request += socket->readAll();
                if (!requestComplete(exchange->request))
                    return;
                // Set before the socket is closed: the handler of disconnected would otherwise
                // take the request for an unfinished one and record it again.
                exchange->answered = true;
                // Recorded before the answer is written, so a test that has the answer already
                // finds the request in the file.
                record(exchange->request);
                socket->write(answer(exchange->request));
                // Closes only after the bytes waiting to be written have gone out, which an abort
                // would throw away.
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket, exchange] {
                // A client that gave up halfway is recorded too: what arrived is what it sent.
                if (!exchange->answered && !exchange->request.isEmpty())
                    record(exchange->request);
                // Deleted later because the socket is still emitting the signal that brought us
                // here. Without this it would stay, as a child of m_server, until the server
                // itself is destroyed.
                socket->deleteLater();
            });
        }
    }

    // In XBMC's mode the order is: commands, then the one page, with a 404 for the rest. A request
    // cut off by the size limit comes through here like any other.
    QByteArray answer(const QByteArray &request) const
    {
        if (m_kodi.on)
            return kodiAnswer(request);
        const QList<QByteArray> words = requestLineWords(request);
        if (words.size() == 3 && words[0] == "GET" &&
            isMediaCommand(std::string_view(words[1].constData(), std::size_t(words[1].size()))))
            return response("200 OK", kCommandAnswer);
        if (words.size() != 3 || words[0] != "GET" || words[1] != kXbmcTarget)
            return response("404 Not Found", "<html>Not found</html>\n");
        if (m_replyFile.isEmpty())
            return response("200 OK", kXbmcPage);
        const std::optional<QByteArray> page = replyFileBytes();
        // A file that can't be read gives a 500, while an empty file is a valid page and gives a
        // 200 with no body.
        if (!page)
            return response("500 Internal Server Error", "<html>No reply file</html>\n");
        return response("200 OK", *page);
    }

    // Kodi answers only POST on /jsonrpc, and only to the credentials it asks for.
    QByteArray kodiAnswer(const QByteArray &request) const
    {
        const QList<QByteArray> words = requestLineWords(request);
        // The target is checked before the credentials, so a wrong path gives 404 even to a client
        // that sent none. The body isn't looked at: every POST to the right target gets the same
        // answer.
        if (words.size() != 3 || words[0] != "POST" || words[1] != kJsonRpcTarget) {
            return kodiResponse("404 Not Found", {},
                                "<html><head><title>File not found</title></head><body>File not "
                                "found</body></html>");
        }
        // Compared whole and with case, as Base64 needs. A request without the header compares an
        // empty value and gets the 401 too.
        if (!m_kodi.credentials.isEmpty() &&
            headerValue(request, "authorization") != "Basic " + m_kodi.credentials.toBase64())
            return kodiResponse("401 Unauthorized", "WWW-Authenticate: Basic realm=\"Kodi\"\r\n",
                                {});
        QByteArray body = m_kodi.stopped ? kKodiStopped : kKodiPlaying;
        // A reply file replaces either built-in body, so it also wins over --stopped.
        if (!m_replyFile.isEmpty()) {
            const std::optional<QByteArray> file = replyFileBytes();
            if (!file)
                return kodiResponse("500 Internal Server Error", {}, {});
            body = *file;
        }
        return kodiResponse("200 OK", "Content-Type: application/json\r\n", body);
    }

    // Read afresh for every request, so that the answer can change while we run.
    std::optional<QByteArray> replyFileBytes() const
    {
        QFile file(m_replyFile);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    // The file is opened and closed for each request, so its bytes are there for others to read
    // when this returns. Nothing is put between requests, and a file that can't be opened doesn't
    // keep the client from its answer.
    void record(const QByteArray &request) const
    {
        if (m_recordFile.isEmpty())
            return;
        QFile log(m_recordFile);
        if (log.open(QIODevice::WriteOnly | QIODevice::Append))
            log.write(request);
    }

    QTcpServer m_server;
    QString m_replyFile;
    QString m_recordFile;
    KodiMode m_kodi;
};

} // namespace

// Ends with 2 for a bad argument, 1 when it can't listen, and otherwise with what the event loop
// returns.
int main(int argc, char *argv[])
{
    // Decided before the application object exists: without a window we need no display, and
    // the application name becomes the class part of every window's WM_CLASS.
    const auto given = [argc, argv](const char *option) {
        // Compares whole arguments, skipping the program's name. "--kodi-tcp" therefore doesn't
        // count as "--kodi", and the choice of the media center below has to ask for both.
        return std::any_of(argv + 1, argv + argc, [option](const char *argument) {
            return std::strcmp(argument, option) == 0;
        });
    };
    const bool withWindow = !given("--no-window");
    const bool kodiTcp = given("--kodi-tcp");
    const QString mediaCenter =
        given("--kodi") || kodiTcp ? QStringLiteral("Kodi") : QStringLiteral("XBMC");
    QCoreApplication::setApplicationName(mediaCenter);
    // Declared before the servers and the window so that it is destroyed after them; a widget
    // mustn't outlive its QApplication.
    const std::unique_ptr<QCoreApplication> application =
        withWindow ? std::make_unique<QApplication>(argc, argv)
                   : std::make_unique<QCoreApplication>(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays XBMC for Quillcast: XBMC's window, and the currently-playing page "
                       "of its web server on 127.0.0.1; or, with --kodi, Kodi's window and its "
                       "JSON-RPC answers. Prints the port it listens on."));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("TCP port to listen on; 0 takes any free one."),
        QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption replyOption(
        QStringLiteral("reply"),
        QStringLiteral("File whose bytes are the page served, read for every request; without "
                       "it a built-in page of a song playing."),
        QStringLiteral("file"));
    const QCommandLineOption recordOption(
        QStringLiteral("record"),
        QStringLiteral("File to which every request received is appended, byte for byte."),
        QStringLiteral("file"));
    // Its value was already taken from argv above. It is still declared here, as --kodi-tcp is,
    // because the parser refuses options it doesn't know and the help lists only those declared.
    const QCommandLineOption noWindowOption(
        QStringLiteral("no-window"),
        QStringLiteral("Serve only, without the media center's window (Quillcast then sends "
                       "nothing)."));
    const QCommandLineOption kodiOption(
        QStringLiteral("kodi"),
        QStringLiteral("Play Kodi: a window of class \"Kodi\" titled \"Kodi\", and Kodi's "
                       "answer to Quillcast's JSON-RPC request on /jsonrpc, a song playing."));
    const QCommandLineOption stoppedOption(
        QStringLiteral("stopped"),
        QStringLiteral("With --kodi: Kodi's answer while nothing plays."));
    const QCommandLineOption credentialsOption(
        QStringLiteral("credentials"),
        QStringLiteral("With --kodi: ask for this user name and password, as Kodi does, and "
                       "answer 401 without them."),
        QStringLiteral("user:password"));
    const QCommandLineOption kodiTcpOption(
        QStringLiteral("kodi-tcp"),
        QStringLiteral(
            "Play Kodi's TCP interface instead of a web server: JSON-RPC on port 9090 unless "
            "--port says otherwise, answering Quillcast's batch with a song playing (--stopped: "
            "nothing) and sending Kodi's notifications to every client. --reply and --record "
            "work as for the web server, --record with every byte received."));
    const QCommandLineOption recordTimesOption(
        QStringLiteral("record-times"),
        QStringLiteral("With --kodi-tcp: file to which a line is appended for every whole "
                       "request received: when its last bytes came, in milliseconds since the "
                       "epoch, then its size in bytes."),
        QStringLiteral("file"));
    const QCommandLineOption addressOption(
        QStringLiteral("address"),
        QStringLiteral("With --kodi-tcp: listen on this address, 127.0.0.1 unless given; give it "
                       "again for more, as in --address 127.0.0.1 --address ::1."),
        QStringLiteral("address"));
    const QCommandLineOption commandsOption(
        QStringLiteral("commands"),
        QStringLiteral(
            "With --kodi-tcp: a file whose lines, as they are appended, are commands: \"play\" "
            "or \"play ARTIST|TITLE\" (the song plays: Player.OnAVStart, then Player.OnPlay), "
            "\"pause\", \"resume\", \"seek SECONDS\" (the song plays on from there: "
            "Player.OnSeek), \"stop\", \"notify METHOD\" (that notification alone), "
            "\"storm [COUNT]\" (COUNT Player.OnPlay, 10000 unless given, over one second) and "
            "\"quit\" (System.OnQuit, then the connections close a second later and fake-xbmc "
            "ends)."),
        QStringLiteral("file"));
    const QCommandLineOption hostileOption(
        QStringLiteral("hostile"),
        QStringLiteral("With --kodi-tcp: answer as Kodi never does: \"split\" (each answer in "
                       "three writes, 200 ms apart), \"pair\" (a notification and the answer in "
                       "one write), \"huge\" (a notification of 2 MiB before each answer), "
                       "\"garbage\" (bytes that are not JSON instead of each answer) or "
                       "\"silent\" (never a byte)."),
        QStringLiteral("behaviour"));
    const QCommandLineOption hostileAfterOption(
        QStringLiteral("hostile-after"),
        QStringLiteral("With --hostile: answer the first COUNT requests, over all connections, "
                       "as Kodi does, and only the later ones as --hostile says; notifications "
                       "then go out as Kodi writes them, \"silent\" included."),
        QStringLiteral("count"), QStringLiteral("0"));
    parser.addOptions({portOption, replyOption, recordOption, noWindowOption, kodiOption,
                       stoppedOption, credentialsOption, kodiTcpOption, recordTimesOption,
                       addressOption, commandsOption, hostileOption, hostileAfterOption});
    // Doesn't return for --help or for an unknown option: it prints its text and ends the program.
    parser.process(*application);

    bool portIsNumber = false;
    const uint port = parser.value(portOption).toUInt(&portIsNumber);
    // The flag is needed because a failed conversion gives 0, which is a valid port here. The
    // upper limit keeps the later narrowing to 16 bits exact: 70000 would otherwise become 4464.
    if (!portIsNumber || port > 65535) {
        std::fprintf(stderr, "fake-xbmc: not a port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    // Only one of the two is created, but both live in main's scope, so that the one in use lasts
    // as long as the event loop.
    std::unique_ptr<FakeKodiTcp> kodiInterface;
    std::unique_ptr<FakeWebServer> server;
    QString serving;
    if (kodiTcp) {
        KodiTcpOptions options;
        for (const QString &address : parser.values(addressOption)) {
            QHostAddress parsed;
            // Takes numeric addresses only, so a name such as "localhost" is refused.
            if (!parsed.setAddress(address)) {
                std::fprintf(stderr, "fake-xbmc: not an address: %s\n", qPrintable(address));
                return 2;
            }
            options.addresses.append(parsed);
        }
        if (options.addresses.isEmpty())
            options.addresses.append(QHostAddress(QHostAddress::LocalHost));
        // The option's own default is 8080, meant for the web server, so its value counts only
        // when the option was really given. An explicit 0 is kept.
        options.port = parser.isSet(portOption) ? quint16(port) : quint16(9090);
        options.stopped = parser.isSet(stoppedOption);
        options.replyFile = parser.value(replyOption);
        options.recordFile = parser.value(recordOption);
        options.recordTimesFile = parser.value(recordTimesOption);
        options.commandsFile = parser.value(commandsOption);
        const QString hostility = parser.value(hostileOption);
        // The empty name stands for the option left out. Names are compared exactly, so "Split" is
        // refused as unknown.
        const std::pair<const char *, KodiTcpHostility> hostilities[] = {
            {"", KodiTcpHostility::None},           {"split", KodiTcpHostility::Split},
            {"pair", KodiTcpHostility::Pair},       {"huge", KodiTcpHostility::Huge},
            {"garbage", KodiTcpHostility::Garbage}, {"silent", KodiTcpHostility::Silent},
        };
        const auto known = std::find_if(std::begin(hostilities), std::end(hostilities),
                                        [&](const auto &row) { return hostility == row.first; });
        if (known == std::end(hostilities)) {
            std::fprintf(stderr, "fake-xbmc: unknown behaviour: %s\n", qPrintable(hostility));
            return 2;
        }
        options.hostility = known->second;
        bool countIsNumber = false;
        options.hostileAfter = parser.value(hostileAfterOption).toInt(&countIsNumber);
        // Left out, the option has the value "0", which passes. With 2, the help promises two
        // answers as Kodi gives them and the hostility from the third on.
        if (!countIsNumber || options.hostileAfter < 0) {
            std::fprintf(stderr, "fake-xbmc: not a count: %s\n",
                         qPrintable(parser.value(hostileAfterOption)));
            return 2;
        }
        kodiInterface = std::make_unique<FakeKodiTcp>(options);
        QString error;
        if (!kodiInterface->listen(error)) {
            std::fprintf(stderr, "fake-xbmc: cannot listen on %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%u\n", unsigned(kodiInterface->port()));
        serving = QStringLiteral("Kodi's TCP interface on port %1").arg(kodiInterface->port());
    } else {
        // Filled by position: on, stopped, credentials. Swapping the two flags in the struct would
        // still compile and quietly change their meaning.
        const KodiMode kodi{parser.isSet(kodiOption), parser.isSet(stoppedOption),
                            parser.value(credentialsOption).toUtf8()};
        server = std::make_unique<FakeWebServer>(parser.value(replyOption),
                                                 parser.value(recordOption), kodi);
        if (!server->listen(quint16(port))) {
            std::fprintf(stderr, "fake-xbmc: cannot listen on 127.0.0.1:%u: %s\n", port,
                         qPrintable(server->errorString()));
            return 1;
        }
        // The first line of output: whoever started us learns the port from it.
        std::printf("%u\n", unsigned(server->port()));
        serving = QStringLiteral("http://127.0.0.1:%1%2")
                      .arg(server->port())
                      .arg(QString::fromLatin1(kodi.on ? kJsonRpcTarget : kXbmcTarget));
    }
    // Output to a pipe is buffered in full, and the event loop below doesn't return until the end.
    // Without the flush, a test that waits for the port would go on waiting.
    std::fflush(stdout);

    std::unique_ptr<QWidget> window;
    if (withWindow) {
        window = std::make_unique<QWidget>();
        window->setWindowTitle(mediaCenter);
        // The layout belongs to the window, and the label becomes the window's child when it is
        // added, so neither is deleted by hand.
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(
            new QLabel(QStringLiteral("Fake %1, serving %2").arg(mediaCenter, serving)));
        window->show();
    }
    // Closing the window ends the loop, as a QApplication quits with its last window by default.
    // Without a window there is no such end, and the program serves until something else stops it.
    return application->exec();
}
