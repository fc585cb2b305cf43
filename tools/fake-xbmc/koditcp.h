#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

// What the fake Kodi does instead of answering as Kodi does, for tests of what the real one
// never does.
enum class KodiTcpHostility
{
    None,
    Split,   // each answer in three writes, 200 ms apart
    Pair,    // each answer and a notification before it in one write
    Huge,    // a notification of 2 MiB before each answer
    Garbage, // bytes that are not JSON instead of each answer
    Silent,  // takes the connection and never writes a byte
};

struct KodiTcpOptions
{
    QList<QHostAddress> addresses;
    quint16 port = 9090;
    bool stopped = false;
    QString replyFile;  // the answer's bytes, read for every request, instead of the song's
    QString recordFile; // every byte received is appended to it
    // A line for every whole request received: when it came, in milliseconds since the epoch,
    // and its size in bytes.
    QString recordTimesFile;
    QString commandsFile; // lines appended to it are commands (see the help)
    KodiTcpHostility hostility = KodiTcpHostility::None;
    // Answers given as Kodi gives them before the hostility starts, over all connections; while
    // they last, and whenever this is not 0, notifications go out as Kodi writes them.
    int hostileAfter = 0;
};

// Kodi's TCP interface: JSON-RPC on a plain TCP connection, one compact JSON value after
// another with nothing between them, answers to requests and notifications to every client.
class FakeKodiTcp : public QObject
{
public:
    explicit FakeKodiTcp(KodiTcpOptions options);
    ~FakeKodiTcp() override;

    // Listens on every address, all on the same port (the first one's, when the port is 0).
    bool listen(QString &error);
    quint16 port() const { return m_port; }

private:
    struct Client
    {
        QPointer<QTcpSocket> socket;
        QByteArray pending; // received, not yet a whole request
    };

    void accept(QTcpServer &server);
    void received(const std::shared_ptr<Client> &client);
    void answer(QTcpSocket &socket, const QByteArray &request);
    void deliver(QTcpSocket &socket, const QByteArray &answer);
    QByteArray batchAnswer() const;
    qint64 position() const;
    void setPosition(qint64 position);
    void notifyAll(const QByteArray &method, const QJsonObject &data);
    void writeAll(const QByteArray &bytes);
    void readCommands();
    void command(const QByteArray &line);
    void stormTick();
    bool hostileNow() const;

    KodiTcpOptions m_options;
    std::vector<std::unique_ptr<QTcpServer>> m_servers;
    quint16 m_port = 0;
    std::vector<std::shared_ptr<Client>> m_clients;
    int m_answers = 0; // delivered so far, over all connections

    // What plays.
    bool m_playing = true;
    bool m_paused = false;
    QByteArray m_album = "Pastel Blues";
    QByteArray m_artist = "Nina Simone";
    QByteArray m_title = "Sinnerman";
    QByteArray m_fileName = "07 Sinnerman.flac";
    QByteArray m_path = "smb://mediabox/music/Nina Simone/Pastel Blues/07 Sinnerman.flac";
    // Where the player is: m_position when m_positionClock started, moving on while it plays.
    qint64 m_position = 0; // in milliseconds
    QElapsedTimer m_positionClock;

    QTimer m_commandPoll;
    qint64 m_commandsRead = 0;

    QTimer m_stormTimer;
    QElapsedTimer m_stormClock;
    int m_stormTotal = 0;
    int m_stormSent = 0;
};
