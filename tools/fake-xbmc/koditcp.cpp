/*
 * Plays the side of Kodi that speaks JSON-RPC over bare TCP. Bytes from each client pile up until
 * they hold a whole JSON value, which is then answered, and the answer passes through one function
 * that can delay, pad, replace or withhold it. On a second path, lines appended to a commands file
 * change what is playing and send notifications to the connected clients. Both paths share the
 * song's labels, the playing and paused flags and the position clock, so a batch asked for after a
 * command shows its effect. Everything runs from signals and timers, so it needs a running Qt
 * event loop once listening has succeeded.
 */
#include "koditcp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace {

// Both the cap on a storm's elapsed time and the divisor that turns it into a share of the
// notifications.
constexpr int kStormMilliseconds = 1000;

QByteArray compact(const QJsonObject &object)
{
    // Kodi writes compact JSON with the members of each object in name order, as QJsonObject
    // keeps them.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray notification(const QByteArray &method, const QJsonObject &data)
{
    // There is no "id", which is how JSON-RPC tells a notification from an answer. Nothing is put
    // after the closing brace either, so messages sent in a row touch, and the receiver has to
    // find where each one ends.
    return compact({{"jsonrpc", "2.0"},
                    {"method", QString::fromUtf8(method)},
                    {"params", QJsonObject{{"data", data}, {"sender", "xbmc"}}}});
}

// The song's length, as XBMC's page tells it: 10:19.
constexpr qint64 kSongLength = 619000;

// A time as Kodi writes it.
QJsonObject timeObject(qint64 milliseconds)
{
    // Each part is what the larger units leave over: 619000 ms gives 0 hours, 619000 / 60000 = 10
    // minutes, 619 % 60 = 19 seconds and 0 milliseconds.
    return {{"hours", int(milliseconds / 3600000)},
            {"milliseconds", int(milliseconds % 1000)},
            {"minutes", int(milliseconds / 60000 % 60)},
            {"seconds", int(milliseconds / 1000 % 60)}};
}

QJsonObject playerData(int speed = 1)
{
    return {{"item", QJsonObject{{"type", "unknown"}}},
            {"player", QJsonObject{{"playerid", 0}, {"speed", speed}}}};
}

// Where the first whole value of `bytes` ends: 0 while it is incomplete, -1 when the bytes do
// not start with an object or an array.
qsizetype firstValueEnd(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return 0;
    if (bytes.front() != '{' && bytes.front() != '[')
        return -1;
    // Braces and brackets share one count and need not match in kind. Something like {] therefore
    // counts as whole, and the JSON parser is left to reject it.
    int depth = 0;
    bool inString = false;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string. If the backslash is the last byte so far, the loop ends and the value counts
            // as incomplete; the next call scans again from the start.
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            // Brackets inside strings do not reach this count: for {"a":"}"} followed by more
            // bytes the result is 9, just past the second closing brace.
            return at + 1;
        }
    }
    return 0;
}

QByteArray trimmedStart(const QByteArray &bytes)
{
    // Skips JSON's four blank characters, which may stand between requests. Without this a line
    // break after a request would be taken for bytes that cannot start one. Blanks alone leave an
    // empty array, which counts as incomplete.
    qsizetype at = 0;
    while (at < bytes.size() && QByteArrayView(" \t\r\n").contains(bytes[at]))
        ++at;
    return bytes.mid(at);
}

} // namespace

FakeKodiTcp::FakeKodiTcp(KodiTcpOptions options) : m_options(std::move(options))
{
    m_playing = !m_options.stopped;
    // position() asks how long ago this clock was started, so it has to run before the first
    // request. A song that plays from the start moves on from here, not from the first connection.
    m_positionClock.start();
    if (!m_options.commandsFile.isEmpty()) {
        connect(&m_commandPoll, &QTimer::timeout, this, &FakeKodiTcp::readCommands);
        // Milliseconds between looks at the file, so a command takes effect within about that time
        // of its line being completed.
        m_commandPoll.start(20);
    }
    m_stormTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stormTimer, &QTimer::timeout, this, &FakeKodiTcp::stormTick);
}

bool FakeKodiTcp::listen(QString &error)
{
    // With port 0 the first server takes any free port. The loop stores that port here, so the
    // remaining addresses are opened on the same one.
    m_port = m_options.port;
    for (const QHostAddress &address : m_options.addresses) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(address, m_port)) {
            error =
                address.toString() + ':' + QString::number(m_port) + ": " + server->errorString();
            return false;
        }
        m_port = server->serverPort();
        // The reference stays good after the move below, because the vector takes over the pointer
        // while the server itself stays where it is.
        QTcpServer &listening = *server;
        connect(&listening, &QTcpServer::newConnection, this,
                [this, &listening] { accept(listening); });
        m_servers.push_back(std::move(server));
    }
    return true;
}

FakeKodiTcp::~FakeKodiTcp()
{
    // The sockets go with their servers, after this object's own members: they tell it nothing.
    for (const std::shared_ptr<Client> &client : m_clients) {
        if (client->socket)
            client->socket->disconnect(this);
    }
}

void FakeKodiTcp::accept(QTcpServer &server)
{
    // One signal may stand for several waiting connections, so all of them are taken now.
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        const auto client = std::make_shared<Client>();
        client->socket = socket;
        // Every write leaves at once. Otherwise, with notifications streaming out, an answer
        // waits behind those not yet acknowledged, up to the 40 ms the peer delays its
        // acknowledgement, and how often the client asks would be the fake's pace, not its own.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_clients.push_back(client);
        // The handlers hold the client by shared pointer, so it lives on while they use it even
        // after it has left m_clients.
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { received(client); });
        connect(socket, &QTcpSocket::disconnected, this, [this, client] {
            // Taken off the list first, so that notifications no longer go to it. The socket is
            // deleted later because this handler runs from within one of its own signals.
            std::erase(m_clients, client);
            if (client->socket)
                client->socket->deleteLater();
        });
    }
}

void FakeKodiTcp::received(const std::shared_ptr<Client> &client)
{
    QTcpSocket *socket = client->socket;
    if (!socket)
        return;
    const QByteArray bytes = socket->readAll();
    // Taken once, before any file is written, so requests completed by the same read carry the
    // same time and the cost of recording does not count.
    const qint64 receivedAt = QDateTime::currentMSecsSinceEpoch();
    // Records the bytes as they came, including unfinished requests and those skipped below.
    if (!m_options.recordFile.isEmpty()) {
        QFile record(m_options.recordFile);
        if (record.open(QIODevice::WriteOnly | QIODevice::Append))
            record.write(bytes);
    }
    // TCP keeps no message boundaries: one read may bring half a request or several. What is
    // unfinished stays here for the next read.
    client->pending += bytes;
    while (true) {
        client->pending = trimmedStart(client->pending);
        const qsizetype end = firstValueEnd(client->pending);
        if (end == 0)
            break;
        if (end < 0) {
            // Kodi passes over what cannot start a request.
            const qsizetype next = client->pending.indexOf('{') < 0 ? client->pending.size()
                                                                    : client->pending.indexOf('{');
            // With xyz{"id":1} pending, three bytes go and the next round starts at the brace.
            // Without a brace everything goes. Only a brace ends the skipping, so a bracket among
            // the skipped bytes goes with them. At least one byte is removed each time, so the
            // loop comes to an end.
            client->pending.remove(0, std::max<qsizetype>(next, 1));
            continue;
        }
        const QByteArray request = client->pending.left(end);
        client->pending.remove(0, end);
        if (!m_options.recordTimesFile.isEmpty()) {
            QFile times(m_options.recordTimesFile);
            // One line for each whole request: the time of the read that completed it, in
            // milliseconds since the epoch, and its size in bytes.
            if (times.open(QIODevice::WriteOnly | QIODevice::Append))
                times.write(QByteArray::number(receivedAt) + ' ' +
                            QByteArray::number(request.size()) + '\n');
        }
        answer(*socket, request);
    }
}

void FakeKodiTcp::answer(QTcpSocket &socket, const QByteArray &request)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request, &error);
    if (error.error != QJsonParseError::NoError) {
        // The id is null because it could not be read from a request that does not parse.
        deliver(socket,
                compact({{"error", QJsonObject{{"code", -32700}, {"message", "Parse error."}}},
                         {"id", QJsonValue::Null},
                         {"jsonrpc", "2.0"}}));
        return;
    }
    // The calls in a batch are not looked at: whatever it asks, it gets the same set of results
    // with their fixed ids.
    if (document.isArray()) {
        deliver(socket, batchAnswer());
        return;
    }
    const QJsonObject call = document.object();
    if (!call.contains("id"))
        return; // a notification to Kodi wants no answer
    if (call.value("method") == "JSONRPC.Ping") {
        deliver(socket,
                compact({{"id", call.value("id")}, {"jsonrpc", "2.0"}, {"result", "pong"}}));
        return;
    }
    deliver(socket,
            compact({{"error", QJsonObject{{"code", -32601}, {"message", "Method not found."}}},
                     {"id", call.value("id")},
                     {"jsonrpc", "2.0"}}));
}

bool FakeKodiTcp::hostileNow() const
{
    // m_answers counts the answers before the current one, so with hostileAfter at 2 the first two
    // go out as they are and the third is the first to be spoiled.
    return m_answers >= m_options.hostileAfter;
}

void FakeKodiTcp::deliver(QTcpSocket &socket, const QByteArray &answer)
{
    // Has to be asked before the count goes up, or the trouble would start one answer early. The
    // count is shared by all clients and includes answers that are withheld.
    const bool hostile = hostileNow();
    ++m_answers;
    if (!hostile) {
        socket.write(answer);
        return;
    }
    switch (m_options.hostility) {
    case KodiTcpHostility::None:
        socket.write(answer);
        return;
    case KodiTcpHostility::Split: {
        // An answer of 100 bytes leaves as 33 now, 33 after 200 ms and the last 34 after 400 ms.
        // The last piece runs to the end, so it takes what the division leaves over.
        const qsizetype third = std::max<qsizetype>(answer.size() / 3, 1);
        // The client may hang up before the timers fire. The pointer turns null once the socket is
        // deleted, and the late pieces are dropped.
        QPointer<QTcpSocket> later = &socket;
        socket.write(answer.left(third));
        // Hands the first piece to the system now instead of leaving it in Qt's buffer.
        socket.flush();
        QTimer::singleShot(200, this, [later, piece = answer.mid(third, third)] {
            if (later) {
                later->write(piece);
                later->flush();
            }
        });
        QTimer::singleShot(400, this, [later, piece = answer.mid(2 * third)] {
            if (later)
                later->write(piece);
        });
        return;
    }
    case KodiTcpHostility::Pair:
        // Joined into a single write, so that the client is likely to find both in one read and
        // has to part them.
        socket.write(notification("Playlist.OnAdd", {{"item", QJsonObject{{"type", "unknown"}}},
                                                     {"playlistid", 0},
                                                     {"position", 0}}) +
                     answer);
        return;
    case KodiTcpHostility::Huge: {
        // Built on first use and kept, as the title alone is two million characters and more.
        static const QByteArray huge = notification(
            "Playlist.OnAdd",
            {{"item", QJsonObject{{"title", QString(2 * 1024 * 1024, 'x')}, {"type", "song"}}},
             {"playlistid", 0},
             {"position", 0}});
        socket.write(huge + answer);
        return;
    }
    case KodiTcpHostility::Garbage:
        // Takes the place of the answer, so the request that led to it stays unanswered.
        socket.write("<html><body>\x01\xff garbage</body></html>\r\n");
        return;
    case KodiTcpHostility::Silent:
        // Nothing is written, but the connection stays open, so the client can notice only by
        // waiting.
        return;
    }
}

QByteArray FakeKodiTcp::batchAnswer() const
{
    if (!m_options.replyFile.isEmpty()) {
        // Read for each batch, so the reply can change during a run. A file that does not open
        // gives no bytes, and the client then receives nothing.
        QFile file(m_options.replyFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The song's labels outlive a stop, so that "play" without an argument can bring the same song
    // back. They are blanked here instead.
    const auto label = [this](const QByteArray &text) {
        return m_playing ? QString::fromUtf8(text) : QString();
    };
    // A song without a picture of its own: Kodi names its skin's stand-in.
    const QJsonObject labels{
        {"MusicPlayer.Album", label(m_album)},
        {"MusicPlayer.Artist", label(m_artist)},
        {"MusicPlayer.Cover", label("DefaultAlbumCover.png")},
        {"MusicPlayer.Title", label(m_title)},
        {"Player.Filename", label(m_fileName)},
        {"Player.Filenameandpath", label(m_path)},
        {"VideoPlayer.Artist", ""},
        {"VideoPlayer.Episode", ""},
        {"VideoPlayer.Season", ""},
        {"VideoPlayer.TVShowTitle", ""},
        {"VideoPlayer.Title", ""},
    };
    // The paused flag alone is not enough: "stop" leaves it as it was, so a song stopped while
    // paused would still be told as paused.
    const QJsonObject booleans{{"Player.IsInternetStream", false},
                               {"Player.Paused", m_playing && m_paused}};
    // Kodi's music player tells where it is in the song; the video player, which does not play,
    // fails. While nothing plays, both tell 0.
    const QJsonObject musicPosition{
        {"speed", m_playing && !m_paused ? 1 : 0},
        {"time", timeObject(m_playing ? position() : 0)},
        {"totaltime", timeObject(m_playing ? kSongLength : 0)},
    };
    // Depends only on whether a song is loaded, so a paused song gets the error too.
    const QJsonObject videoPlayer =
        m_playing ? QJsonObject{{"error", QJsonObject{{"code", -32100},
                                                      {"message", "Failed to execute method."}}},
                                {"id", 4},
                                {"jsonrpc", "2.0"}}
                  : QJsonObject{{"id", 4},
                                {"jsonrpc", "2.0"},
                                {"result", QJsonObject{{"speed", 0},
                                                       {"time", timeObject(0)},
                                                       {"totaltime", timeObject(0)}}}};
    // The video player's item: nothing while nothing plays; it fails while the song plays.
    const QJsonObject videoItem =
        m_playing
            ? QJsonObject{{"error",
                           QJsonObject{{"code", -32100}, {"message", "Failed to execute method."}}},
                          {"id", 7},
                          {"jsonrpc", "2.0"}}
            : QJsonObject{{"id", 7},
                          {"jsonrpc", "2.0"},
                          {"result",
                           QJsonObject{{"item", QJsonObject{{"label", ""}, {"type", "unknown"}}}}}};
    // A song played by its path, out of Kodi's library, without MusicBrainz ids in its tags.
    const QJsonObject item = m_playing ? QJsonObject{{"label", label(m_title)},
                                                     {"musicbrainzalbumid", ""},
                                                     {"musicbrainzreleasegroupid", ""},
                                                     {"type", "song"},
                                                     {"year", 0}}
                                       : QJsonObject{{"label", ""}, {"type", "unknown"}};
    // The answers stand in the order of their ids, which are fixed and leave out 6. A client has
    // to use these same ids in its batch to match them.
    return QJsonDocument(
               QJsonArray{
                   QJsonObject{{"id", 1}, {"jsonrpc", "2.0"}, {"result", labels}},
                   QJsonObject{{"id", 2}, {"jsonrpc", "2.0"}, {"result", booleans}},
                   QJsonObject{{"id", 3}, {"jsonrpc", "2.0"}, {"result", musicPosition}},
                   videoPlayer,
                   QJsonObject{
                       {"id", 5}, {"jsonrpc", "2.0"}, {"result", QJsonObject{{"item", item}}}},
                   videoItem,
                   // A new profile's volume: full.
                   QJsonObject{
                       {"id", 8}, {"jsonrpc", "2.0"}, {"result", QJsonObject{{"volume", 100}}}}})
        .toJson(QJsonDocument::Compact);
}

qint64 FakeKodiTcp::position() const
{
    // m_position is where the song was when the clock was last started, and the clock adds to it
    // only while the song moves.
    const qint64 moved = m_playing && !m_paused ? m_positionClock.elapsed() : 0;
    // A song that reaches its end stays there and still counts as playing: 600000 ms with 30
    // seconds gone gives 619000, not 630000.
    return std::min(m_position + moved, kSongLength);
}

void FakeKodiTcp::setPosition(qint64 position)
{
    m_position = position;
    // Restarted together with the new position, or the time already counted in it would be added
    // again.
    m_positionClock.start();
}

void FakeKodiTcp::notifyAll(const QByteArray &method, const QJsonObject &data)
{
    writeAll(notification(method, data));
}

void FakeKodiTcp::writeAll(const QByteArray &bytes)
{
    // Silence from the very start covers notifications as well. With a later hostileAfter they
    // keep coming even after the answers have stopped. Notifications do not pass through
    // deliver(), so they are neither spoiled nor counted.
    if (m_options.hostility == KodiTcpHostility::Silent && m_options.hostileAfter == 0)
        return;
    for (const std::shared_ptr<Client> &client : m_clients) {
        if (client->socket)
            client->socket->write(bytes);
    }
}

void FakeKodiTcp::readCommands()
{
    // Opened anew at each poll and read on from where the last whole line ended, so each line runs
    // once.
    QFile file(m_options.commandsFile);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_commandsRead))
        return;
    const QByteArray added = file.readAll();
    const qsizetype lastLineEnd = added.lastIndexOf('\n');
    if (lastLineEnd < 0)
        return;
    // Only whole lines count as read. With "pause", a line break and "sto" in the file, 6 bytes
    // are taken, and "sto" waits until the rest of its line is there.
    m_commandsRead += lastLineEnd + 1;
    // Trimming also removes the carriage return of a Windows line end. Blank lines come through as
    // an empty verb, which is ignored.
    for (const QByteArray &line : added.left(lastLineEnd).split('\n'))
        command(line.trimmed());
}

void FakeKodiTcp::command(const QByteArray &line)
{
    const qsizetype space = line.indexOf(' ');
    const QByteArray verb = line.left(space < 0 ? line.size() : space);
    // Everything after the first space is one argument, so names may hold spaces: "play Nina
    // Simone|Sinnerman".
    const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
    if (verb == "play") {
        // As between two songs of a playlist: the new labels, then Kodi's two notifications.
        if (!argument.isEmpty()) {
            const qsizetype bar = argument.indexOf('|');
            // The argument names no album, and the one of the song before must not stay with the
            // new song.
            m_album.clear();
            m_artist = bar < 0 ? QByteArray() : argument.left(bar);
            // Without a bar the index is -1, so this starts at 0 and the whole argument becomes
            // the title.
            m_title = argument.mid(bar + 1);
            m_fileName = m_title + ".flac";
            m_path = "smb://mediabox/music/" + m_artist + '/' + m_fileName;
        }
        m_playing = true;
        m_paused = false;
        // The state is complete before the notifications go out, so a batch sent in reply to them
        // already finds the new song at its start.
        setPosition(0);
        notifyAll("Player.OnAVStart", playerData());
        notifyAll("Player.OnPlay", playerData());
    } else if (verb == "pause" || verb == "resume") {
        // Must come before the flag changes, because position() depends on it. On pause this keeps
        // the time played so far; on resume it restarts the clock, so that a minute's pause at
        // 0:12 still goes on from 0:12.
        setPosition(position());
        m_paused = verb == "pause";
        const int speed = m_paused ? 0 : 1;
        notifyAll(m_paused ? "Player.OnPause" : "Player.OnResume", playerData(speed));
        notifyAll("Player.OnSpeedChanged", playerData(speed));
    } else if (verb == "seek" && !argument.isEmpty()) {
        // As Kodi seeks: the player plays on from there, and tells where it went.
        setPosition(std::clamp<qint64>(argument.toLongLong() * 1000, 0, kSongLength));
        m_paused = false;
        QJsonObject data = playerData();
        QJsonObject player = data.value("player").toObject();
        // The position as set above, already held within the song: "seek 700" is told as 10:19. An
        // argument that is no number counts as 0, the song's start.
        player.insert("time", timeObject(m_position));
        // value() gave a copy, so the changed player has to be put back.
        data.insert("player", player);
        notifyAll("Player.OnSeek", data);
    } else if (verb == "stop") {
        m_playing = false;
        notifyAll("Player.OnStop", {{"end", false}, {"item", QJsonObject{{"type", "unknown"}}}});
    } else if (verb == "notify" && !argument.isEmpty()) {
        notifyAll(argument, playerData());
    } else if (verb == "storm") {
        // An argument that is no number gives 0, and the storm ends at its first tick without
        // sending anything.
        m_stormTotal = argument.isEmpty() ? 10000 : argument.toInt();
        m_stormSent = 0;
        m_stormClock.start();
        // Count and clock are reset first, since each tick works from them. A storm started during
        // another takes its place.
        m_stormTimer.start(1);
    } else if (verb == "quit") {
        // As Kodi quits: the notification, then the connections close a second later.
        m_playing = false;
        notifyAll("System.OnQuit", {{"exitcode", 0}});
        // The second also gives the event loop time to send the notification.
        QTimer::singleShot(1000, this, [] { QCoreApplication::quit(); });
    } else if (!verb.isEmpty()) {
        std::fprintf(stderr, "fake-xbmc: unknown command: %s\n", line.constData());
    }
}

void FakeKodiTcp::stormTick()
{
    // As many as are due by now, so that the storm lasts one second however the timer keeps time.
    const qint64 elapsed = std::min<qint64>(m_stormClock.elapsed(), kStormMilliseconds);
    // With 10000 in all, 250 ms make 2500 due, and a tick that comes late sends all that were
    // missed. At the cap the share is exactly the total. The product is taken in 64 bits, as a few
    // million notifications times 1000 would overflow an int.
    const int due = int(qint64(m_stormTotal) * elapsed / kStormMilliseconds);
    QByteArray bytes;
    const QByteArray one = notification("Player.OnPlay", playerData());
    for (; m_stormSent < due; ++m_stormSent)
        bytes += one;
    // All that are due go out in one write for each client, so they arrive back to back.
    writeAll(bytes);
    if (m_stormSent >= m_stormTotal)
        m_stormTimer.stop();
}
