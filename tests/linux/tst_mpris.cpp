#include "linux/mpris.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

// Runs on a private session bus (dbus-run-session). The player is served on one connection and
// read from another, so every value crosses the bus as other programs see it.

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(NowPlaying)
Q_DECLARE_METATYPE(Playback)
Q_DECLARE_METATYPE(PlayerCommand)

namespace {

const QString kRoot = u"org.mpris.MediaPlayer2"_s;
const QString kPlayer = u"org.mpris.MediaPlayer2.Player"_s;
const QString kTrackPrefix = u"/io/github/quillcast/quillcast/track/"_s;
const QString kNoTrack = u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s;

NowPlaying song(std::string title, std::vector<std::string> artists, std::string file,
                Playback playback = Playback::Playing)
{
    NowPlaying playing;
    playing.text = artists.empty() ? title : artists.front() + " - " + title;
    playing.title = std::move(title);
    playing.artists = std::move(artists);
    playing.file = std::move(file);
    playing.playback = playback;
    return playing;
}

// `playing` at `position` as of `at`, moving on at `rate`, `length` long when it is known.
NowPlaying at(NowPlaying playing, std::chrono::milliseconds position,
              Progress::Clock::time_point at, double rate = 1,
              std::optional<std::chrono::milliseconds> length = std::nullopt)
{
    playing.progress = Progress{position, length, rate, at};
    return playing;
}

NowPlaying untagged(std::string bareName, std::string file)
{
    NowPlaying playing;
    playing.text = std::move(bareName);
    playing.file = std::move(file);
    playing.playback = Playback::Playing;
    return playing;
}

// A value as it arrived: nested maps and lists are still in their wire form.
QVariantMap metadataOf(const QVariant &value)
{
    return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
}

// Remembers every PropertiesChanged of the player's object.
class ChangeRecorder : public QObject
{
    Q_OBJECT

public:
    struct Change
    {
        QString interface;
        QVariantMap changed;
        QStringList invalidated;
    };

    QList<Change> changes;

signals:
    void recorded();

public slots:
    void record(const QString &interface, const QVariantMap &changed,
                const QStringList &invalidated)
    {
        changes.append({interface, changed, invalidated});
        emit recorded();
    }
};

} // namespace

// Remembers every Seeked of the player's object.
class SeekRecorder : public QObject
{
    Q_OBJECT

public:
    QList<qlonglong> positions;

public slots:
    void record(qlonglong position) { positions.append(position); }
};

class TestMpris : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fixedProperties_data();
    void fixedProperties();
    void metadata_data();
    void metadata();
    void trackIdFollowsTheItem();
    void artFollowsThePicture();
    void noArtWithoutAFolder();
    void changesAreSignalledOncePerChange();
    void positionIsWorkedOutWhenRead_data();
    void positionIsWorkedOutWhenRead();
    void rateIsThePlaybackRate_data();
    void rateIsThePlaybackRate();
    void seekedOnlyWhenThePositionLeaps_data();
    void seekedOnlyWhenThePositionLeaps();
    void raiseAsksForTheWindow();
    void nameOwnedByAnotherProgram();
    void noBus();
    void nameIsReleasedAtTheEnd();
    void commandsReachTheMediaCenter_data();
    void commandsReachTheMediaCenter();
    void staleOrOutOfRangePositionsDoNothing_data();
    void staleOrOutOfRangePositionsDoNothing();
    void theCallerHasTheMediaCentersAnswer_data();
    void theCallerHasTheMediaCentersAnswer();
    void aSeekWithoutAPositionIsRefused();
    void aSeekBeforeTheLengthIsKnownGoesThere();
    void controlsFollowWhatTheMediaCenterCanDo();
    void aCallerWaitsAtMostTheLimit();
    void theVolumeIsTheMediaCentersOwn();
    void aVolumeWrittenIsToldToTheMediaCenter_data();
    void aVolumeWrittenIsToldToTheMediaCenter();

private:
    QVariant property(const QString &interface, const QString &name);
    QString owner() const;
    // Sends `call` of the player's interface and returns it pending, its answer to come.
    QDBusPendingCall callPlayer(const QString &method, const QVariantList &arguments = {});
    MprisPlayer::Commands recordCommands()
    {
        return [this](const PlayerCommand &command, MprisPlayer::CommandDone done) {
            m_commands.push_back({command, std::move(done)});
        };
    }

    struct SentCommand
    {
        PlayerCommand command;
        MprisPlayer::CommandDone done;
    };
    std::vector<SentCommand> m_commands;

    QDBusConnection m_server = QDBusConnection::sessionBus();
    QDBusConnection m_client{QString()};
    std::unique_ptr<MprisPlayer> m_player;
};

void TestMpris::init()
{
    m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"client"_s);
    QVERIFY(m_server.isConnected());
    QVERIFY(m_client.isConnected());
    m_player = std::make_unique<MprisPlayer>(m_server, recordCommands());
    QCOMPARE(owner(), m_server.baseService());
}

void TestMpris::cleanup()
{
    m_player.reset();
    m_commands.clear();
    QDBusConnection::disconnectFromBus(u"client"_s);
}

QVariant TestMpris::property(const QString &interface, const QString &name)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(MprisPlayer::kServiceName, MprisPlayer::kObjectPath,
                                       u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << interface << name;
    // The player answers from this thread, so the call waits in an event loop.
    const QDBusMessage reply = m_client.call(get, QDBus::BlockWithGui);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning() << "Get" << interface << name << "failed:" << reply.errorMessage();
        return {};
    }
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QString TestMpris::owner() const
{
    return m_client.interface()->serviceOwner(MprisPlayer::kServiceName).value();
}

void TestMpris::fixedProperties_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");

    const auto no = QVariant(false);
    for (const char *name : {"CanQuit", "HasTrackList"})
        QTest::newRow(name) << kRoot << QString::fromLatin1(name) << no;
    QTest::newRow("CanRaise") << kRoot << u"CanRaise"_s << QVariant(true);
    QTest::newRow("Identity") << kRoot << u"Identity"_s << QVariant(u"Quillcast"_s);
    QTest::newRow("DesktopEntry") << kRoot << u"DesktopEntry"_s
                                  << QVariant(u"io.github.quillcast.quillcast"_s);
    QTest::newRow("SupportedUriSchemes")
        << kRoot << u"SupportedUriSchemes"_s << QVariant(QStringList());
    QTest::newRow("SupportedMimeTypes")
        << kRoot << u"SupportedMimeTypes"_s << QVariant(QStringList());

    for (const char *name : {"CanControl", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
        QTest::newRow(name) << kPlayer << QString::fromLatin1(name) << no;
    for (const char *name : {"Rate", "MinimumRate", "MaximumRate", "Volume"})
        QTest::newRow(name) << kPlayer << QString::fromLatin1(name) << QVariant(1.0);
    QTest::newRow("Position") << kPlayer << u"Position"_s << QVariant(qlonglong(0));
    QTest::newRow("PlaybackStatus at start")
        << kPlayer << u"PlaybackStatus"_s << QVariant(u"Stopped"_s);
    QTest::newRow("CanPlay at start") << kPlayer << u"CanPlay"_s << no;
}

// Raise, as a second start of Quillcast or a panel calls it: the window is asked for, once per
// call, and the caller has its answer.
void TestMpris::raiseAsksForTheWindow()
{
    QSignalSpy raised(m_player.get(), &MprisPlayer::raiseRequested);
    for (int call = 1; call <= 2; ++call) {
        const QDBusMessage reply = m_client.call(
            QDBusMessage::createMethodCall(MprisPlayer::kServiceName, MprisPlayer::kObjectPath,
                                           kRoot, u"Raise"_s),
            QDBus::BlockWithGui);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(raised.count(), call);
    }
}

void TestMpris::fixedProperties()
{
    QFETCH(QString, interface);
    QFETCH(QString, name);
    QFETCH(QVariant, value);

    QCOMPARE(owner(), m_server.baseService());
    const QVariant read = property(interface, name);
    // The type as it came over the bus: "b", "s", "as", "d" or "x".
    QCOMPARE(read.metaType(), value.metaType());
    QCOMPARE(read, value);
}

void TestMpris::metadata_data()
{
    QTest::addColumn<NowPlaying>("nowPlaying");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QVariantMap>("metadata"); // all but the track id

    QTest::newRow("a song") << song("Song", {"Band"}, "smb://mediabox/music/Band - Song.mp3")
                            << u"Playing"_s
                            << QVariantMap{
                                   {u"xesam:title"_s, u"Song"_s},
                                   {u"xesam:artist"_s, QStringList{u"Band"_s}},
                                   {u"xesam:url"_s, u"smb://mediabox/music/Band%20-%20Song.mp3"_s}};
    NowPlaying withAlbum = song("Song", {"Band"}, "");
    withAlbum.album = "L\xc3\xa4nder \xff";
    QTest::newRow("an album, as the title shows texts")
        << withAlbum << u"Playing"_s
        << QVariantMap{{u"xesam:title"_s, u"Song"_s},
                       {u"xesam:artist"_s, QStringList{u"Band"_s}},
                       {u"xesam:album"_s, u"L\u00e4nder ?"_s}};
    QTest::newRow("paused") << song("Song", {"Band"}, "", Playback::Paused) << u"Paused"_s
                            << QVariantMap{{u"xesam:title"_s, u"Song"_s},
                                           {u"xesam:artist"_s, QStringList{u"Band"_s}}};
    QTest::newRow("several artists, UTF-8")
        << song("Stj\xc3\xb6rnur", {"Bj\xc3\xb6rk", "Sigur R\xc3\xb3s"}, "") << u"Playing"_s
        << QVariantMap{{u"xesam:title"_s, u"Stj\u00f6rnur"_s},
                       {u"xesam:artist"_s, QStringList{u"Bj\u00f6rk"_s, u"Sigur R\u00f3s"_s}}};
    QTest::newRow("invalid UTF-8 and a zero character, as in the title")
        << song(std::string("Caf\xe9\0 hidden", 12), {"\xff"}, "") << u"Playing"_s
        << QVariantMap{{u"xesam:title"_s, u"Caf?"_s}, {u"xesam:artist"_s, QStringList{u"?"_s}}};
    QTest::newRow("an artist alone") << song("", {"Band"}, "") << u"Playing"_s
                                     << QVariantMap{{u"xesam:artist"_s, QStringList{u"Band"_s}}};
    QTest::newRow("untagged: the bare name as the title, a path as a file URL")
        << untagged("track 01", "/home/me/Music/AC#DC/track 01 \xc3\xbc.flac") << u"Playing"_s
        << QVariantMap{
               {u"xesam:title"_s, u"track 01"_s},
               {u"xesam:url"_s, u"file:///home/me/Music/AC%23DC/track%2001%20%C3%BC.flac"_s}};
    QTest::newRow("a Windows path")
        << untagged("a b", "C:\\Music\\a b.mp3") << u"Playing"_s
        << QVariantMap{{u"xesam:title"_s, u"a b"_s},
                       {u"xesam:url"_s, u"file:///C:/Music/a%20b.mp3"_s}};
    QTest::newRow("a stream URL")
        << untagged("stream", "http://radio.example:8000/stream?format=mp3") << u"Playing"_s
        << QVariantMap{{u"xesam:title"_s, u"stream"_s},
                       {u"xesam:url"_s, u"http://radio.example:8000/stream?format=mp3"_s}};
    QTest::newRow("a URL loses its password")
        << song("Song", {}, "smb://me:secret@nas/music/Song.mp3") << u"Playing"_s
        << QVariantMap{{u"xesam:title"_s, u"Song"_s},
                       {u"xesam:url"_s, u"smb://me@nas/music/Song.mp3"_s}};
    const auto now = Progress::Clock::now();
    QTest::newRow("a length, in microseconds")
        << at(song("Song", {"Band"}, ""), 1000ms, now, 1, 619000ms) << u"Playing"_s
        << QVariantMap{{u"xesam:title"_s, u"Song"_s},
                       {u"xesam:artist"_s, QStringList{u"Band"_s}},
                       {u"mpris:length"_s, qlonglong(619000000)}};
    QTest::newRow("a live stream has no length")
        << at(untagged("stream", "http://radio.example:8000/stream"), 1000ms, now) << u"Playing"_s
        << QVariantMap{{u"xesam:title"_s, u"stream"_s},
                       {u"xesam:url"_s, u"http://radio.example:8000/stream"_s}};
    QTest::newRow("a bare file name is no URL") << untagged("Song", "Song.mp3") << u"Playing"_s
                                                << QVariantMap{{u"xesam:title"_s, u"Song"_s}};
}

void TestMpris::metadata()
{
    QFETCH(NowPlaying, nowPlaying);
    QFETCH(QString, status);
    QFETCH(QVariantMap, metadata);

    m_player->publish(nowPlaying);
    QCOMPARE(property(kPlayer, u"PlaybackStatus"_s).toString(), status);
    QCOMPARE(property(kPlayer, u"CanPlay"_s), QVariant(true));
    QVariantMap read = metadataOf(property(kPlayer, u"Metadata"_s));
    const QVariant trackId = read.take(u"mpris:trackid"_s);
    QCOMPARE(trackId.metaType(), QMetaType::fromType<QDBusObjectPath>());
    QVERIFY(trackId.value<QDBusObjectPath>().path().startsWith(kTrackPrefix));
    QCOMPARE(read, metadata);

    // Nothing plays: no track.
    m_player->publish(NowPlaying());
    QCOMPARE(property(kPlayer, u"PlaybackStatus"_s).toString(), u"Stopped"_s);
    QCOMPARE(property(kPlayer, u"CanPlay"_s), QVariant(false));
    QCOMPARE(metadataOf(property(kPlayer, u"Metadata"_s)),
             (QVariantMap{{u"mpris:trackid"_s, QVariant::fromValue(QDBusObjectPath(kNoTrack))}}));
}

void TestMpris::trackIdFollowsTheItem()
{
    const auto trackId = [this] {
        return metadataOf(property(kPlayer, u"Metadata"_s))
            .value(u"mpris:trackid"_s)
            .value<QDBusObjectPath>()
            .path();
    };
    QCOMPARE(trackId(), kNoTrack);

    m_player->publish(song("Song", {"Band"}, "/music/song.mp3"));
    const QString first = trackId();
    m_player->publish(song("Song", {"Band"}, "/music/song.mp3", Playback::Paused));
    QCOMPARE(trackId(), first);

    m_player->publish(song("Other", {"Band"}, "/music/other.mp3"));
    const QString second = trackId();
    QVERIFY(second != first);
    // Only the file differs: another item all the same.
    m_player->publish(song("Other", {"Band"}, "/music/other (live).mp3"));
    const QString third = trackId();
    QVERIFY(third != second);

    m_player->publish(NowPlaying());
    QCOMPARE(trackId(), kNoTrack);
    // The same song again after a stop is played anew.
    m_player->publish(song("Other", {"Band"}, "/music/other (live).mp3"));
    QVERIFY(trackId() != third);
    QVERIFY(trackId().startsWith(kTrackPrefix));
}

void TestMpris::artFollowsThePicture()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_player.reset();
    m_player = std::make_unique<MprisPlayer>(m_server, recordCommands(), folder.path());
    QCOMPARE(owner(), m_server.baseService());
    ChangeRecorder recorder;
    QVERIFY(m_client.connect(MprisPlayer::kServiceName, MprisPlayer::kObjectPath,
                             u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s,
                             &recorder, SLOT(record(QString, QVariantMap, QStringList))));
    const auto artUrl = [this] {
        return metadataOf(property(kPlayer, u"Metadata"_s)).value(u"mpris:artUrl"_s).toString();
    };
    const auto contentsAt = [](const QString &url) {
        QFile file(QUrl(url).toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
    };
    const auto namesInFolder = [&folder] {
        return QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    };
    const QString namePrefix = u"quillcast-cover-%1-"_s.arg(QCoreApplication::applicationPid());

    NowPlaying first = song("Song", {"Band"}, "/music/song.flac");
    first.cover = std::make_shared<const std::string>("\x89PNG\r\n\x1a\n\0first", 14);
    m_player->publish(first);
    const QString firstUrl = artUrl();
    QCOMPARE(firstUrl, QUrl::fromLocalFile(folder.filePath(namePrefix + u"1"_s)).toString());
    QCOMPARE(contentsAt(firstUrl), QByteArray("\x89PNG\r\n\x1a\n\0first", 14));

    // The same item paused keeps its picture and its URL.
    NowPlaying paused = first;
    paused.playback = Playback::Paused;
    m_player->publish(paused);
    QCOMPARE(artUrl(), firstUrl);

    // Another picture: another URL, for readers that know a picture by it; one copy at a time.
    NowPlaying second = song("Other", {"Band"}, "/music/other.flac");
    second.cover = std::make_shared<const std::string>("second");
    m_player->publish(second);
    const QString secondUrl = artUrl();
    QVERIFY(secondUrl != firstUrl);
    QCOMPARE(contentsAt(secondUrl), QByteArray("second"));
    QCOMPARE(namesInFolder(), QStringList{namePrefix + u"2"_s});

    // An item without a picture has no URL and leaves no copy.
    m_player->publish(song("Third", {"Band"}, "/music/third.flac"));
    QVERIFY(metadataOf(property(kPlayer, u"Metadata"_s)).contains(u"xesam:title"_s));
    QCOMPARE(artUrl(), QString());
    QCOMPARE(namesInFolder(), QStringList());

    // Each URL reached the readers with the metadata it belongs to.
    QTRY_COMPARE(recorder.changes.size(), 4);
    QStringList signalledUrls;
    for (const ChangeRecorder::Change &change : recorder.changes) {
        if (change.changed.contains(u"Metadata"_s)) {
            signalledUrls.append(metadataOf(change.changed.value(u"Metadata"_s))
                                     .value(u"mpris:artUrl"_s)
                                     .toString());
        }
    }
    QCOMPARE(signalledUrls, (QStringList{firstUrl, secondUrl, QString()}));

    // The copy goes with the player.
    m_player->publish(first);
    QCOMPARE(namesInFolder().size(), 1);
    m_player.reset();
    QCOMPARE(namesInFolder(), QStringList());
}

void TestMpris::noArtWithoutAFolder()
{
    NowPlaying playing = song("Song", {"Band"}, "/music/song.flac");
    playing.cover = std::make_shared<const std::string>("picture");
    m_player->publish(playing);
    const QVariantMap read = metadataOf(property(kPlayer, u"Metadata"_s));
    QCOMPARE(read.value(u"xesam:title"_s).toString(), u"Song"_s);
    QVERIFY(!read.contains(u"mpris:artUrl"_s));
}

void TestMpris::changesAreSignalledOncePerChange()
{
    ChangeRecorder recorder;
    QVERIFY(m_client.connect(MprisPlayer::kServiceName, MprisPlayer::kObjectPath,
                             u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s,
                             &recorder, SLOT(record(QString, QVariantMap, QStringList))));
    const NowPlaying playing = song("Song", {"Band"}, "/music/song.mp3");
    NowPlaying paused = playing;
    paused.playback = Playback::Paused;

    m_player->publish(playing);
    m_player->publish(playing);
    m_player->publish(paused);
    m_player->publish(paused);
    m_player->publish(song("Other", {"Band"}, "/music/other.mp3", Playback::Paused));
    m_player->publish(NowPlaying());
    m_player->publish(NowPlaying());
    // A last change, so that anything the repeats above sent would have arrived before it.
    m_player->publish(playing);

    QTRY_COMPARE(recorder.changes.size(), 5);
    const QList<QStringList> changedNames{
        {u"CanControl"_s, u"CanGoNext"_s, u"CanGoPrevious"_s, u"CanPause"_s, u"CanPlay"_s,
         u"CanSeek"_s, u"Metadata"_s, u"PlaybackStatus"_s}, // playing from stopped
        {u"PlaybackStatus"_s},                              // paused
        {u"Metadata"_s},                                    // another song, still paused
        {u"CanControl"_s, u"CanGoNext"_s, u"CanGoPrevious"_s, u"CanPause"_s, u"CanPlay"_s,
         u"CanSeek"_s, u"Metadata"_s, u"PlaybackStatus"_s}, // stopped
        {u"CanControl"_s, u"CanGoNext"_s, u"CanGoPrevious"_s, u"CanPause"_s, u"CanPlay"_s,
         u"CanSeek"_s, u"Metadata"_s, u"PlaybackStatus"_s}, // playing again
    };
    for (qsizetype i = 0; i < recorder.changes.size(); ++i) {
        const ChangeRecorder::Change &change = recorder.changes[i];
        QCOMPARE(change.interface, kPlayer);
        QCOMPARE(change.changed.keys(), changedNames[i]);
        QVERIFY(change.invalidated.isEmpty());
    }
    QCOMPARE(recorder.changes[1].changed.value(u"PlaybackStatus"_s).toString(), u"Paused"_s);
    QCOMPARE(recorder.changes[3].changed.value(u"PlaybackStatus"_s).toString(), u"Stopped"_s);
    QCOMPARE(recorder.changes[3].changed.value(u"CanPlay"_s), QVariant(false));
    QCOMPARE(recorder.changes[4].changed.value(u"CanPlay"_s), QVariant(true));
    // The new values travel with the signal, the same as a read gives.
    const QVariantMap signalled = metadataOf(recorder.changes[4].changed.value(u"Metadata"_s));
    QCOMPARE(signalled.value(u"xesam:title"_s).toString(), u"Song"_s);
    QCOMPARE(signalled, metadataOf(property(kPlayer, u"Metadata"_s)));
}

void TestMpris::positionIsWorkedOutWhenRead_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<Playback>("playback");
    QTest::addColumn<qlonglong>("length"); // in milliseconds; 0 for none

    QTest::newRow("playing") << 1.0 << Playback::Playing << qlonglong(3600000);
    QTest::newRow("paused") << 0.0 << Playback::Paused << qlonglong(3600000);
    QTest::newRow("fast forward") << 4.0 << Playback::Playing << qlonglong(3600000);
    QTest::newRow("a live stream") << 1.0 << Playback::Playing << qlonglong(0);
}

void TestMpris::positionIsWorkedOutWhenRead()
{
    QFETCH(double, rate);
    QFETCH(Playback, playback);
    QFETCH(qlonglong, length);

    // A minute in, told two seconds ago.
    const auto told = Progress::Clock::now() - 2s;
    const std::optional<std::chrono::milliseconds> duration =
        length ? std::optional(std::chrono::milliseconds(length)) : std::nullopt;
    m_player->publish(at(song("Song", {"Band"}, "", playback), 60s, told, rate, duration));

    for (int read = 0; read < 2; ++read) {
        const auto before = Progress::Clock::now();
        const QVariant position = property(kPlayer, u"Position"_s);
        const auto after = Progress::Clock::now();
        QCOMPARE(position.metaType(), QMetaType::fromType<qlonglong>());
        const auto expectedAt = [&](Progress::Clock::time_point moment) {
            return qlonglong(
                60'000'000 +
                rate *
                    std::chrono::duration_cast<std::chrono::microseconds>(moment - told).count());
        };
        // Within what the clock allows: a read is worked out between these two moments, from
        // whole milliseconds of time gone by, each worth `rate` of them.
        const qlonglong slack = qlonglong(1000 * (1 + rate));
        QVERIFY2(position.toLongLong() >= expectedAt(before) - slack &&
                     position.toLongLong() <= expectedAt(after) + slack,
                 qPrintable(u"%1 not within %2..%3"_s.arg(position.toLongLong())
                                .arg(expectedAt(before))
                                .arg(expectedAt(after))));
        QTest::qWait(100);
    }
}

void TestMpris::rateIsThePlaybackRate_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<Playback>("playback");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    QTest::newRow("playing") << 1.0 << Playback::Playing << 1.0 << 1.0 << 1.0;
    QTest::newRow("paused: the status tells it, not the rate")
        << 0.0 << Playback::Paused << 1.0 << 1.0 << 1.0;
    QTest::newRow("fast forward") << 8.0 << Playback::Playing << 8.0 << 1.0 << 8.0;
    QTest::newRow("rewind") << -2.0 << Playback::Playing << -2.0 << -2.0 << 1.0;
}

void TestMpris::rateIsThePlaybackRate()
{
    QFETCH(double, speed);
    QFETCH(Playback, playback);
    QFETCH(double, rate);
    QFETCH(double, minimum);
    QFETCH(double, maximum);

    ChangeRecorder recorder;
    QVERIFY(m_client.connect(MprisPlayer::kServiceName, MprisPlayer::kObjectPath,
                             u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s,
                             &recorder, SLOT(record(QString, QVariantMap, QStringList))));
    const NowPlaying playing = song("Song", {"Band"}, "", playback);
    m_player->publish(at(playing, 10s, Progress::Clock::now(), speed, 3600s));
    QCOMPARE(property(kPlayer, u"Rate"_s), QVariant(rate));
    QCOMPARE(property(kPlayer, u"MinimumRate"_s), QVariant(minimum));
    QCOMPARE(property(kPlayer, u"MaximumRate"_s), QVariant(maximum));

    // Back to playing at the normal rate: a changed rate is told with the other changes. Then
    // a stop, which is always told, so that every change before it has arrived.
    m_player->publish(at(song("Song", {"Band"}, ""), 20s, Progress::Clock::now(), 1, 3600s));
    m_player->publish(NowPlaying());
    QTRY_VERIFY(!recorder.changes.isEmpty() &&
                recorder.changes.last().changed.value(u"PlaybackStatus"_s) == u"Stopped"_s);
    const bool backChanges = rate != 1.0 || playback != Playback::Playing;
    QCOMPARE(recorder.changes.size(), backChanges ? 3 : 2);
    const QVariantMap &first = recorder.changes[0].changed;
    QCOMPARE(first.contains(u"Rate"_s), rate != 1.0);
    if (rate != 1.0) {
        const QVariantMap &back = recorder.changes[1].changed;
        QCOMPARE(first.value(u"Rate"_s), QVariant(rate));
        QCOMPARE(back.value(u"Rate"_s), QVariant(1.0));
        QCOMPARE(back.value(u"MinimumRate"_s), QVariant(1.0));
        QCOMPARE(back.value(u"MaximumRate"_s), QVariant(1.0));
    }
    // Stopping at the normal rate tells no rate.
    QVERIFY(!recorder.changes.last().changed.contains(u"Rate"_s));
}

void TestMpris::seekedOnlyWhenThePositionLeaps_data()
{
    QTest::addColumn<NowPlaying>("before");
    QTest::addColumn<NowPlaying>("after");
    QTest::addColumn<qlonglong>("seekedTo"); // in seconds; -1 for no Seeked

    const auto t = Progress::Clock::now();
    const NowPlaying playing = song("Song", {"Band"}, "/music/song.flac");
    const NowPlaying paused = song("Song", {"Band"}, "/music/song.flac", Playback::Paused);
    const NowPlaying other = song("Other", {"Band"}, "/music/other.flac");
    QTest::newRow("a seek forward") << at(playing, 10s, t - 1s) << at(playing, 1800s, t) << 1800LL;
    QTest::newRow("a seek back") << at(playing, 600s, t - 1s) << at(playing, 30s, t) << 30LL;
    QTest::newRow("a seek while paused")
        << at(paused, 10s, t - 5s, 0) << at(paused, 300s, t, 0) << 300LL;
    QTest::newRow("playing on as expected")
        << at(playing, 10s, t - 5s) << at(playing, 15s, t) << -1LL;
    QTest::newRow("a second off, as a page of whole seconds is")
        << at(playing, 10s, t - 5s) << at(playing, 14s, t) << -1LL;
    QTest::newRow("paused where it played")
        << at(playing, 10s, t - 5s) << at(paused, 15s, t, 0) << -1LL;
    QTest::newRow("another item, which starts anew")
        << at(playing, 200s, t - 1s) << at(other, 0s, t) << -1LL;
    QTest::newRow("faster from where it was")
        << at(playing, 10s, t - 1s) << at(playing, 11s, t, 4) << -1LL;
    QTest::newRow("the first position told") << playing << at(playing, 500s, t) << -1LL;
    QTest::newRow("no position any more") << at(playing, 500s, t - 1s) << playing << -1LL;
}

void TestMpris::seekedOnlyWhenThePositionLeaps()
{
    QFETCH(NowPlaying, before);
    QFETCH(NowPlaying, after);
    QFETCH(qlonglong, seekedTo);

    SeekRecorder recorder;
    QVERIFY(m_client.connect(MprisPlayer::kServiceName, MprisPlayer::kObjectPath, kPlayer,
                             u"Seeked"_s, &recorder, SLOT(record(qlonglong))));
    m_player->publish(before);
    m_player->publish(after);
    // A leap that surely seeks, so that a Seeked the row sent would have arrived before its own.
    const NowPlaying marker = song("Marker", {}, "/music/marker.flac", Playback::Paused);
    m_player->publish(at(marker, 0s, Progress::Clock::now(), 0));
    m_player->publish(at(marker, 7777s, Progress::Clock::now(), 0));
    QTRY_VERIFY(!recorder.positions.isEmpty() && recorder.positions.last() == 7'777'000'000LL);

    const QList<qlonglong> rowSeeks = recorder.positions.first(recorder.positions.size() - 1);
    if (seekedTo < 0) {
        QCOMPARE(rowSeeks, QList<qlonglong>());
        return;
    }
    QCOMPARE(rowSeeks.size(), 1);
    // Where the player is as the signal goes out: the new position and the moments since.
    const qlonglong expected = seekedTo * 1'000'000;
    QVERIFY2(rowSeeks[0] >= expected && rowSeeks[0] < expected + 2'000'000,
             qPrintable(QString::number(rowSeeks[0])));
}

void TestMpris::nameOwnedByAnotherProgram()
{
    m_player.reset();
    const QString otherName = u"other"_s;
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, otherName);
    QVERIFY(other.registerService(MprisPlayer::kServiceName));

    MprisPlayer player(m_server, recordCommands());
    QCOMPARE(owner(), other.baseService());
    player.publish(song("Song", {"Band"}, ""));
    QCOMPARE(owner(), other.baseService());
    // Nothing of ours is left on the bus under the player's path.
    QCOMPARE(m_server.objectRegisteredAt(MprisPlayer::kObjectPath), nullptr);
    QDBusConnection::disconnectFromBus(otherName);
}

void TestMpris::noBus()
{
    m_player.reset();
    const QString name = u"nowhere"_s;
    QDBusConnection nowhere = QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, name);
    QVERIFY(!nowhere.isConnected());

    MprisPlayer player(nowhere, recordCommands());
    QCOMPARE(nowhere.objectRegisteredAt(MprisPlayer::kObjectPath), nullptr);
    player.publish(song("Song", {"Band"}, ""));
    QCOMPARE(player.playbackStatus(), u"Playing"_s);
    QDBusConnection::disconnectFromBus(name);
}

void TestMpris::nameIsReleasedAtTheEnd()
{
    QVERIFY(m_client.interface()->isServiceRegistered(MprisPlayer::kServiceName));
    m_player.reset();
    QVERIFY(!m_client.interface()->isServiceRegistered(MprisPlayer::kServiceName).value());
    QCOMPARE(m_server.objectRegisteredAt(MprisPlayer::kObjectPath), nullptr);

    // A program started next takes the name.
    MprisPlayer next(m_server, recordCommands());
    QCOMPARE(owner(), m_server.baseService());
}

QDBusPendingCall TestMpris::callPlayer(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(MprisPlayer::kServiceName,
                                                       MprisPlayer::kObjectPath, kPlayer, method);
    call.setArguments(arguments);
    return m_client.asyncCall(call);
}

namespace {

// A song 5 minutes long, paused at one minute, so that its position stays where it is.
NowPlaying pausedAtOneMinute()
{
    return at(song("Song", {"Band"}, "/music/song.flac", Playback::Paused), 60s,
              Progress::Clock::now(), 0, 300s);
}

QVariant currentTrack(const QVariant &metadata)
{
    return metadataOf(metadata).value(u"mpris:trackid"_s);
}

// Waits for the call's answer in an event loop, as the player answers from this thread.
bool answered(QDBusPendingCall &call)
{
    return QTest::qWaitFor([&call] { return call.isFinished(); }, 5000);
}

} // namespace

void TestMpris::commandsReachTheMediaCenter_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<PlayerCommand>("command");

    const auto seconds = [](long long count) { return QVariant(qlonglong(count * 1'000'000)); };
    QTest::newRow("PlayPause toggles") << u"PlayPause"_s << QVariantList() << PlayerCommand{};
    QTest::newRow("Play plays") << u"Play"_s << QVariantList() << PlayerCommand{Control::Play};
    QTest::newRow("Pause pauses") << u"Pause"_s << QVariantList() << PlayerCommand{Control::Pause};
    QTest::newRow("Stop stops") << u"Stop"_s << QVariantList() << PlayerCommand{Control::Stop};
    QTest::newRow("Next goes to the next item")
        << u"Next"_s << QVariantList() << PlayerCommand{Control::Next};
    QTest::newRow("Previous goes to the one before")
        << u"Previous"_s << QVariantList() << PlayerCommand{Control::Previous};
    QTest::newRow("Seek by 10 s goes from where the player is")
        << u"Seek"_s << QVariantList{seconds(10)} << PlayerCommand{Control::SeekTo, 70s};
    QTest::newRow("Seek back beyond the start goes to the start")
        << u"Seek"_s << QVariantList{seconds(-100)} << PlayerCommand{Control::SeekTo, 0s};
    QTest::newRow("Seek beyond the end goes to the next item")
        << u"Seek"_s << QVariantList{seconds(300)} << PlayerCommand{Control::Next};
    QTest::newRow("SetPosition goes there in the track that plays")
        << u"SetPosition"_s << QVariantList{QVariant(), seconds(30)}
        << PlayerCommand{Control::SeekTo, 30s};
    QTest::newRow("SetPosition at the very end goes there")
        << u"SetPosition"_s << QVariantList{QVariant(), seconds(300)}
        << PlayerCommand{Control::SeekTo, 300s};
}

void TestMpris::commandsReachTheMediaCenter()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(PlayerCommand, command);

    m_player->publish(pausedAtOneMinute());
    // SetPosition names the track that plays.
    if (!arguments.isEmpty() && !arguments.front().isValid())
        arguments.front() = currentTrack(property(kPlayer, u"Metadata"_s));
    QDBusPendingCall call = callPlayer(method, arguments);
    QTRY_COMPARE(m_commands.size(), size_t(1));
    QCOMPARE(m_commands.front().command, command);
    // Nothing shows as changed until the media center tells it.
    QCOMPARE(property(kPlayer, u"PlaybackStatus"_s).toString(), u"Paused"_s);
    QCOMPARE(property(kPlayer, u"Position"_s), QVariant(qlonglong(60'000'000)));
    m_commands.front().done({});
    QVERIFY(answered(call));
    QVERIFY2(!call.isError(), qPrintable(call.error().message()));
}

void TestMpris::staleOrOutOfRangePositionsDoNothing_data()
{
    QTest::addColumn<QVariant>("track");
    QTest::addColumn<qlonglong>("position");

    const QVariant another = QVariant::fromValue(QDBusObjectPath(kTrackPrefix + u"999"_s));
    const QVariant none = QVariant::fromValue(QDBusObjectPath(kNoTrack));
    QTest::newRow("another track") << another << qlonglong(30'000'000);
    QTest::newRow("no track") << none << qlonglong(30'000'000);
    QTest::newRow("before the start") << QVariant() << qlonglong(-1);
    QTest::newRow("past the end") << QVariant() << qlonglong(300'000'001);
}

void TestMpris::staleOrOutOfRangePositionsDoNothing()
{
    QFETCH(QVariant, track);
    QFETCH(qlonglong, position);

    m_player->publish(pausedAtOneMinute());
    if (!track.isValid())
        track = currentTrack(property(kPlayer, u"Metadata"_s));
    QDBusPendingCall call = callPlayer(u"SetPosition"_s, {track, position});
    QVERIFY(answered(call));
    QVERIFY2(!call.isError(), qPrintable(call.error().message()));
    // A command that went out would be here by now: the answer came after it.
    QCOMPARE(m_commands.size(), size_t(0));
}

void TestMpris::theCallerHasTheMediaCentersAnswer_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("taken") << QString();
    QTest::newRow("refused") << u"Kodi at 127.0.0.1:9090 refused Player.GoTo: JSON-RPC error "
                                "-32100: Failed to execute method."_s;
}

void TestMpris::theCallerHasTheMediaCentersAnswer()
{
    QFETCH(QString, failure);

    m_player->publish(pausedAtOneMinute());
    QDBusPendingCall call = callPlayer(u"Next"_s);
    QTRY_COMPARE(m_commands.size(), size_t(1));
    // The caller still waits while the media center has not answered, and the player answers
    // others meanwhile.
    QCOMPARE(property(kPlayer, u"CanGoNext"_s), QVariant(true));
    QVERIFY(!call.isFinished());
    m_commands.front().done(failure.toStdString());
    QVERIFY(answered(call));
    QCOMPARE(call.isError(), !failure.isEmpty());
    if (!failure.isEmpty()) {
        QCOMPARE(call.error().name(), u"org.freedesktop.DBus.Error.Failed"_s);
        QCOMPARE(call.error().message(), failure);
    }
}

void TestMpris::aSeekWithoutAPositionIsRefused()
{
    m_player->publish(song("Song", {"Band"}, "/music/song.flac"));
    QDBusPendingCall call = callPlayer(u"Seek"_s, {QVariant(qlonglong(10'000'000))});
    QVERIFY(answered(call));
    QVERIFY(call.isError());
    QVERIFY2(call.error().message().contains(u"no position"_s), qPrintable(call.error().message()));
    QCOMPARE(m_commands.size(), size_t(0));
}

void TestMpris::aSeekBeforeTheLengthIsKnownGoesThere()
{
    // As Kodi's first seconds of a song: at 0 s, its length not told yet. Far ahead is no end.
    m_player->publish(at(song("Song", {"Band"}, "/music/song.flac"), 0s, Progress::Clock::now(), 1,
                         std::nullopt));
    QCOMPARE(property(kPlayer, u"CanSeek"_s), QVariant(true));
    QDBusPendingCall call = callPlayer(u"Seek"_s, {QVariant(qlonglong(600'000'000))});
    QTRY_COMPARE(m_commands.size(), size_t(1));
    QCOMPARE(m_commands.front().command.control, Control::SeekTo);
    QVERIFY2(m_commands.front().command.position >= 600s &&
                 m_commands.front().command.position < 605s,
             qPrintable(QString::number(m_commands.front().command.position.count())));
    m_commands.front().done({});
    QVERIFY(answered(call));
    QVERIFY2(!call.isError(), qPrintable(call.error().message()));
}

void TestMpris::controlsFollowWhatTheMediaCenterCanDo()
{
    ChangeRecorder recorder;
    QVERIFY(m_client.connect(MprisPlayer::kServiceName, MprisPlayer::kObjectPath,
                             u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s,
                             &recorder, SLOT(record(QString, QVariantMap, QStringList))));
    const QStringList controls{u"CanControl"_s, u"CanGoNext"_s, u"CanGoPrevious"_s,
                               u"CanPause"_s,   u"CanPlay"_s,   u"CanSeek"_s};
    const auto read = [&] {
        QVariantMap values;
        for (const QString &name : controls)
            values.insert(name, property(kPlayer, name));
        return values;
    };
    const auto all = [&](bool can) {
        QVariantMap values;
        for (const QString &name : controls)
            values.insert(name, can);
        return values;
    };
    QCOMPARE(read(), all(false));

    // A song whose length Kodi has not told yet, as in its first seconds, can be sought in; so
    // can a stream from the internet, which has none, if the media center takes it.
    m_player->publish(at(song("Song", {"Band"}, "/music/song.flac"), 0s, Progress::Clock::now(), 1,
                         std::nullopt));
    QCOMPARE(read(), all(true));
    m_player->publish(at(song("Live", {"Radio"}, "http://radio.example/stream"), 0s,
                         Progress::Clock::now(), 1, std::nullopt));
    QCOMPARE(read(), all(true));
    m_player->publish(pausedAtOneMinute());
    QCOMPARE(read(), all(true));
    m_player->publish(NowPlaying());
    QCOMPARE(read(), all(false));

    QTRY_COMPARE(recorder.changes.size(), 4);
    const auto controlsIn = [&](const QVariantMap &changed) {
        QVariantMap only;
        for (const QString &name : controls) {
            if (changed.contains(name))
                only.insert(name, changed.value(name));
        }
        return only;
    };
    QCOMPARE(controlsIn(recorder.changes[0].changed), all(true));
    QCOMPARE(controlsIn(recorder.changes[1].changed), QVariantMap());
    QCOMPARE(controlsIn(recorder.changes[2].changed), QVariantMap());
    QCOMPARE(controlsIn(recorder.changes[3].changed), all(false));
}

void TestMpris::aCallerWaitsAtMostTheLimit()
{
    m_player.reset();
    m_player = std::make_unique<MprisPlayer>(m_server, recordCommands(), QString(), 300ms);
    QCOMPARE(owner(), m_server.baseService());
    m_player->publish(pausedAtOneMinute());

    QElapsedTimer waited;
    waited.start();
    QDBusPendingCall call = callPlayer(u"Stop"_s);
    QVERIFY(answered(call));
    QVERIFY(waited.elapsed() >= 300);
    QVERIFY2(waited.elapsed() < 300 + 2000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(call.isError());
    QCOMPARE(call.error().message(), u"no answer came from the media center within 300 ms"_s);
    // The media center's answer after the limit changes nothing.
    QCOMPARE(m_commands.size(), size_t(1));
    m_commands.front().done({});
}

void TestMpris::theVolumeIsTheMediaCentersOwn()
{
    ChangeRecorder recorder;
    QVERIFY(m_client.connect(MprisPlayer::kServiceName, MprisPlayer::kObjectPath,
                             u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s,
                             &recorder, SLOT(record(QString, QVariantMap, QStringList))));
    NowPlaying playing = pausedAtOneMinute();
    playing.volume = 35;
    m_player->publish(playing);
    QCOMPARE(property(kPlayer, u"Volume"_s), QVariant(0.35));
    playing.volume = 80;
    m_player->publish(playing);
    QCOMPARE(property(kPlayer, u"Volume"_s), QVariant(0.8));
    // A media center that does not tell its volume plays at full.
    playing.volume.reset();
    m_player->publish(playing);
    QCOMPARE(property(kPlayer, u"Volume"_s), QVariant(1.0));

    QTRY_COMPARE(recorder.changes.size(), 3);
    QCOMPARE(recorder.changes[0].changed.value(u"Volume"_s), QVariant(0.35));
    QCOMPARE(recorder.changes[1].changed, (QVariantMap{{u"Volume"_s, 0.8}}));
    QCOMPARE(recorder.changes[2].changed, (QVariantMap{{u"Volume"_s, 1.0}}));
}

void TestMpris::aVolumeWrittenIsToldToTheMediaCenter_data()
{
    QTest::addColumn<double>("volume");
    QTest::addColumn<int>("percent");
    QTest::newRow("half") << 0.5 << 50;
    QTest::newRow("a little") << 0.004 << 0;
    QTest::newRow("louder than full is full") << 1.7 << 100;
    QTest::newRow("below silence is silence") << -0.3 << 0;
}

void TestMpris::aVolumeWrittenIsToldToTheMediaCenter()
{
    QFETCH(double, volume);
    QFETCH(int, percent);

    m_player->publish(pausedAtOneMinute());
    QDBusMessage set =
        QDBusMessage::createMethodCall(MprisPlayer::kServiceName, MprisPlayer::kObjectPath,
                                       u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    set << kPlayer << u"Volume"_s << QVariant::fromValue(QDBusVariant(volume));
    QDBusPendingCall call = m_client.asyncCall(set);
    QVERIFY(answered(call));
    QVERIFY2(!call.isError(), qPrintable(call.error().message()));
    QCOMPARE(m_commands.size(), size_t(1));
    QCOMPARE(m_commands.front().command, (PlayerCommand{Control::SetVolume, {}, percent}));
}

QTEST_GUILESS_MAIN(TestMpris)
#include "tst_mpris.moc"
