// fake-xbmc plays XBMC for Quillcast: it opens a window of class "XBMC" titled "XBMC" and
// answers the currently-playing command of XBMC's HTTP interface on 127.0.0.1, from a reply
// file or from a built-in page. It lets anyone try Quillcast, and its tests run it, without a
// media center.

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

namespace {

const QByteArray kCurrentlyPlayingTarget = "/xbmcCmds/xbmcHttp?command=getcurrentlyplaying";

// What XBMC's HTTP interface answers while it plays a song.
const QByteArray kExamplePage = "<html>\n"
                                "<li>Filename:smb://mediabox/music/Nina Simone/Pastel Blues/"
                                "07 Sinnerman.flac\n"
                                "<li>PlayStatus:Playing\n"
                                "<li>SongNo:6\n"
                                "<li>Type:Audio\n"
                                "<li>Title:Sinnerman\n"
                                "<li>Track:7\n"
                                "<li>Artist:Nina Simone\n"
                                "<li>Album:Pastel Blues\n"
                                "<li>Genre:Jazz\n"
                                "<li>Year:1965\n"
                                "<li>Bitrate:1411\n"
                                "<li>Samplerate:44\n"
                                "<li>Time:03:12\n"
                                "<li>Duration:10:19\n"
                                "<li>Percentage:31\n"
                                "<li>File size:70123456\n"
                                "<li>Changed:False\n"
                                "</html>\n";

// A request is complete at the empty line after its headers; nothing sent with GET follows it.
constexpr qsizetype kLargestRequest = 64 * 1024;

bool headersComplete(const QByteArray &request)
{
    return request.contains("\r\n\r\n") || request.contains("\n\n") ||
           request.size() >= kLargestRequest;
}

QByteArray requestTarget(const QByteArray &request)
{
    const QByteArray requestLine = request.left(request.indexOf('\n')).trimmed();
    const QList<QByteArray> words = requestLine.split(' ');
    return words.size() == 3 && words[0] == "GET" ? words[1] : QByteArray();
}

QByteArray response(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.0 " + status +
           "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

class FakeWebServer : public QObject
{
public:
    FakeWebServer(QString replyFile, QString recordFile)
        : m_replyFile(std::move(replyFile)), m_recordFile(std::move(recordFile))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &FakeWebServer::acceptConnections);
    }

    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    // One request per connection, as in HTTP/1.0: read it, answer, close.
    struct Exchange
    {
        QByteArray request;
        bool answered = false;
    };

    void acceptConnections()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            const auto exchange = std::make_shared<Exchange>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, exchange] {
                if (exchange->answered)
                    return;
                exchange->request += socket->readAll();
                if (!headersComplete(exchange->request))
                    return;
                exchange->answered = true;
                record(exchange->request);
                socket->write(answer(exchange->request));
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket, exchange] {
                // A client that gave up halfway is recorded too: what arrived is what it sent.
                if (!exchange->answered && !exchange->request.isEmpty())
                    record(exchange->request);
                socket->deleteLater();
            });
        }
    }

    QByteArray answer(const QByteArray &request) const
    {
        if (requestTarget(request) != kCurrentlyPlayingTarget)
            return response("404 Not Found", "<html>Not found</html>\n");
        if (m_replyFile.isEmpty())
            return response("200 OK", kExamplePage);
        // Read afresh for every request, so that the page can change while we run.
        QFile page(m_replyFile);
        if (!page.open(QIODevice::ReadOnly))
            return response("500 Internal Server Error", "<html>No reply file</html>\n");
        return response("200 OK", page.readAll());
    }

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
};

} // namespace

int main(int argc, char *argv[])
{
    // Decided before the application object exists: without a window we need no display.
    const bool withWindow = std::none_of(argv + 1, argv + argc, [](const char *argument) {
        return std::strcmp(argument, "--no-window") == 0;
    });
    // The application name becomes the class part of every window's WM_CLASS.
    QCoreApplication::setApplicationName(QStringLiteral("XBMC"));
    const std::unique_ptr<QCoreApplication> application =
        withWindow ? std::make_unique<QApplication>(argc, argv)
                   : std::make_unique<QCoreApplication>(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays XBMC for Quillcast: XBMC's window, and the currently-playing page "
                       "of its web server on 127.0.0.1. Prints the port it listens on."));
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
    const QCommandLineOption noWindowOption(
        QStringLiteral("no-window"),
        QStringLiteral("Serve only, without XBMC's window (Quillcast then sends nothing)."));
    parser.addOptions({portOption, replyOption, recordOption, noWindowOption});
    parser.process(*application);

    bool portIsNumber = false;
    const uint port = parser.value(portOption).toUInt(&portIsNumber);
    if (!portIsNumber || port > 65535) {
        std::fprintf(stderr, "fake-xbmc: not a port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    FakeWebServer server(parser.value(replyOption), parser.value(recordOption));
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr, "fake-xbmc: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    // The first line of output: whoever started us learns the port from it.
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);

    std::unique_ptr<QWidget> window;
    if (withWindow) {
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("XBMC"));
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(new QLabel(QStringLiteral("Fake XBMC, serving http://127.0.0.1:%1%2")
                                         .arg(server.port())
                                         .arg(QString::fromLatin1(kCurrentlyPlayingTarget))));
        window->show();
    }
    return application->exec();
}
