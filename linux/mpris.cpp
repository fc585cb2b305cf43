#include "linux/mpris.h"

#include "common/windowtitle.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The track id that says that no track is current.
const QDBusObjectPath kNoTrack(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));

// Texts from the media center read as the window title shows them.
QString decoded(const std::string &bytes)
{
    return QString::fromStdU16String(windowTitleText(bytes));
}

// The item's file as a URL: a path becomes a file URL, a URL stays one without its password,
// and anything else (a bare name) has none.
QString urlOfFile(const QString &file)
{
    // A scheme of two letters at least, so that a Windows drive letter is none.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    static const QRegularExpression windowsPath(QStringLiteral(R"(^[A-Za-z]:[\\/])"));

    QUrl url;
    if (file.startsWith(u'/')) {
        url = QUrl::fromLocalFile(file);
    } else if (windowsPath.match(file).hasMatch()) {
        url.setScheme(QStringLiteral("file"));
        url.setPath(u'/' + QString(file).replace(u'\\', u'/'));
    } else if (scheme.match(file).hasMatch()) {
        url = QUrl(file, QUrl::TolerantMode);
        url.setPassword({});
    }
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : QString();
}

bool sameItem(const NowPlaying &a, const NowPlaying &b)
{
    return a.text == b.text && a.title == b.title && a.artists == b.artists && a.file == b.file;
}

bool isAnItem(const NowPlaying &nowPlaying)
{
    return !nowPlaying.title.empty() || !nowPlaying.artists.empty() || !nowPlaying.file.empty();
}

// The controls, each there while the media center can do what it asks: all of them while it
// plays or pauses an item. A seek too, before the media center tells the item's length (Kodi
// tells it some seconds into a song), and in a live stream, which the media center may refuse.
QVariantMap controlsOf(const NowPlaying &nowPlaying)
{
    const bool item = isAnItem(nowPlaying);
    return {{QStringLiteral("CanControl"), item},    {QStringLiteral("CanPlay"), item},
            {QStringLiteral("CanPause"), item},      {QStringLiteral("CanGoNext"), item},
            {QStringLiteral("CanGoPrevious"), item}, {QStringLiteral("CanSeek"), item}};
}

QString playbackStatusOf(Playback playback)
{
    switch (playback) {
    case Playback::Playing:
        return QStringLiteral("Playing");
    case Playback::Paused:
        return QStringLiteral("Paused");
    case Playback::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

qlonglong microseconds(std::chrono::milliseconds time)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(time).count();
}

// The media center's volume as MPRIS has it, 1.0 for full; full while it does not tell.
double volumeOf(const NowPlaying &nowPlaying)
{
    return nowPlaying.volume ? *nowPlaying.volume / 100.0 : 1.0;
}

// MPRIS has no rate for a pause, which the playback status tells.
double rateOf(const NowPlaying &nowPlaying)
{
    const std::optional<Progress> &progress = nowPlaying.progress;
    return progress && progress->rate != 0 ? progress->rate : 1.0;
}

// The position leapt: the same item in the same state, but more than a second from where it
// would be had it gone on at its rate, as after a seek.
bool seeked(const NowPlaying &before, const NowPlaying &now)
{
    if (!before.progress || !now.progress || !sameItem(before, now) ||
        before.playback != now.playback)
        return false;
    const auto expected = before.progress->positionAt(now.progress->at);
    return std::chrono::abs(now.progress->position - expected) > std::chrono::seconds(1);
}

QVariantMap metadataOf(const NowPlaying &nowPlaying, quint64 itemNumber,
                       const std::string &coverPath)
{
    if (!isAnItem(nowPlaying))
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(kNoTrack)}};

    // Track ids live under the program's own name, its AppStream id as a path.
    static const QString trackPrefix =
        u'/' + QStringLiteral(QUILLCAST_APP_ID).replace(u'.', u'/') + QStringLiteral("/track/");
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(QDBusObjectPath(trackPrefix + QString::number(itemNumber)))}};
    if (!nowPlaying.title.empty())
        metadata.insert(QStringLiteral("xesam:title"), decoded(nowPlaying.title));
    else if (nowPlaying.artists.empty())
        // Untagged: the text is the bare file name, which is what players show as the title.
        metadata.insert(QStringLiteral("xesam:title"), decoded(nowPlaying.text));
    if (!nowPlaying.artists.empty()) {
        QStringList artists;
        for (const std::string &artist : nowPlaying.artists)
            artists.append(decoded(artist));
        metadata.insert(QStringLiteral("xesam:artist"), artists);
    }
    if (!nowPlaying.album.empty())
        metadata.insert(QStringLiteral("xesam:album"), decoded(nowPlaying.album));
    if (const QString url = urlOfFile(decoded(nowPlaying.file)); !url.isEmpty())
        metadata.insert(QStringLiteral("xesam:url"), url);
    if (nowPlaying.progress && nowPlaying.progress->duration) {
        metadata.insert(QStringLiteral("mpris:length"),
                        microseconds(*nowPlaying.progress->duration));
    }
    if (!coverPath.empty()) {
        metadata.insert(
            QStringLiteral("mpris:artUrl"),
            QUrl::fromLocalFile(QString::fromStdString(coverPath)).toString(QUrl::FullyEncoded));
    }
    return metadata;
}

// org.mpris.MediaPlayer2: who we are, and that we can be raised but not quit from outside.
class MediaPlayer2Adaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    explicit MediaPlayer2Adaptor(MprisPlayer *player) : QDBusAbstractAdaptor(player) {}

    bool no() const { return false; }
    bool yes() const { return true; }
    QString identity() const { return QString::fromUtf8(kProductName); }
    QString desktopEntry() const { return QStringLiteral(QUILLCAST_APP_ID); }
    QStringList none() const { return {}; }

public slots:
    void Raise() { emit static_cast<MprisPlayer *>(parent())->raiseRequested(); }
    // CanQuit is false: this does nothing.
    void Quit() {}
};

// org.mpris.MediaPlayer2.Player: what plays, and the controls that drive it.
class PlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanControl READ canControl)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanGoNext READ canControl)
    Q_PROPERTY(bool CanGoPrevious READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeekHere)

public:
    explicit PlayerAdaptor(MprisPlayer *player) : QDBusAbstractAdaptor(player), m_player(*player) {}

    QString playbackStatus() const { return m_player.playbackStatus(); }
    QVariantMap metadata() const { return m_player.metadata(); }
    double rate() const { return m_player.rate(); }
    // The range holds 1 and the rate shown, as the interface asks.
    double minimumRate() const { return std::min(1.0, m_player.rate()); }
    double maximumRate() const { return std::max(1.0, m_player.rate()); }
    double volume() const { return volumeOf(m_player.nowPlaying()); }
    void setVolume(double volume)
    {
        m_player.command({Control::SetVolume, {}, volumePercent(volume)}, std::nullopt);
    }
    qlonglong position() const { return m_player.position(); }
    bool canControl() const { return m_player.knowsAnItem(); }
    bool canSeekHere() const { return isAnItem(m_player.nowPlaying()); }

public slots:
    void Next(const QDBusMessage &call) { m_player.command({Control::Next}, call); }
    void Previous(const QDBusMessage &call) { m_player.command({Control::Previous}, call); }
    void Pause(const QDBusMessage &call) { m_player.command({Control::Pause}, call); }
    void PlayPause(const QDBusMessage &call) { m_player.command({Control::PlayPause}, call); }
    void Stop(const QDBusMessage &call) { m_player.command({Control::Stop}, call); }
    void Play(const QDBusMessage &call) { m_player.command({Control::Play}, call); }
    void Seek(qlonglong offset, const QDBusMessage &call)
    {
        const std::optional<PlayerCommand> seek = seekBy(
            m_player.nowPlaying(), std::chrono::microseconds(offset), Progress::Clock::now());
        if (!seek) {
            m_player.refuse(call, "the media center tells no position in what it plays, so "
                                  "Quillcast cannot seek from there");
            return;
        }
        m_player.command(*seek, call);
    }
    // For the track that plays only, and within it: any other call is stale, and does nothing.
    void SetPosition(const QDBusObjectPath &track, qlonglong position, const QDBusMessage &call)
    {
        const QVariant current = m_player.metadata().value(QStringLiteral("mpris:trackid"));
        const std::optional<Progress> &progress = m_player.nowPlaying().progress;
        if (track.path() == kNoTrack.path() || current.value<QDBusObjectPath>() != track ||
            position < 0 || !progress ||
            (progress->duration && position > microseconds(*progress->duration)))
            return;
        const auto to = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::microseconds(position));
        m_player.command({Control::SeekTo, to}, call);
    }
    // No URI scheme is supported: this does nothing.
    void OpenUri(const QString &) {}

signals:
    // Declared for the interface's description; MprisPlayer::publish sends it.
    void Seeked(qlonglong position);

private:
    MprisPlayer &m_player;
};

} // namespace

const QString MprisPlayer::kServiceName = QStringLiteral("org.mpris.MediaPlayer2.quillcast");
const QString MprisPlayer::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

MprisPlayer::MprisPlayer(QDBusConnection bus, Commands commands, const QString &coverFolder,
                         std::chrono::milliseconds answerLimit, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_commands(std::move(commands)),
      m_answerLimit(answerLimit), m_playbackStatus(playbackStatusOf(m_nowPlaying.playback)),
      m_metadata(metadataOf(m_nowPlaying, m_itemNumber, {}))
{
    new MediaPlayer2Adaptor(this);
    new PlayerAdaptor(this);
    // The object is in place before the name is taken, so that whoever sees the name appear
    // finds it.
    if (!m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return;
    m_onBus = m_bus.registerService(kServiceName);
    if (!m_onBus) {
        m_bus.unregisterObject(kObjectPath);
        return;
    }
    // Named after the process: another Quillcast of the same user keeps copies of its own.
    if (!coverFolder.isEmpty()) {
        m_coverCopies.emplace(coverFolder.toStdString(),
                              QStringLiteral("quillcast-cover-%1-")
                                  .arg(QCoreApplication::applicationPid())
                                  .toStdString());
    }
}

MprisPlayer::~MprisPlayer()
{
    if (!m_onBus)
        return;
    m_bus.unregisterService(kServiceName);
    m_bus.unregisterObject(kObjectPath);
}

void MprisPlayer::command(const PlayerCommand &command, const std::optional<QDBusMessage> &call)
{
    if (!call) {
        m_commands(command, [](const std::string &) {});
        return;
    }
    // The caller waits for the media center's answer, and this thread goes on meanwhile. The
    // poller's thread may be busy asking what plays for longer than the caller should wait: at
    // the limit, it is told so, and a later answer is dropped.
    call->setDelayedReply(true);
    const auto answered = std::make_shared<bool>(false);
    const auto answer = [bus = m_bus, call = *call, answered](const std::string &failure) {
        if (std::exchange(*answered, true))
            return;
        QDBusConnection(bus).send(
            failure.empty()
                ? call.createReply()
                : call.createErrorReply(QDBusError::Failed, QString::fromStdString(failure)));
    };
    QTimer::singleShot(m_answerLimit, this, [answer, limit = m_answerLimit] {
        const long long count = limit.count();
        answer("no answer came from the media center within " +
               (count % 1000 == 0 ? std::to_string(count / 1000) + " s"
                                  : std::to_string(count) + " ms"));
    });
    m_commands(command, answer);
}

void MprisPlayer::refuse(const QDBusMessage &call, const std::string &why)
{
    call.setDelayedReply(true);
    m_bus.send(call.createErrorReply(QDBusError::Failed, QString::fromStdString(why)));
}

bool MprisPlayer::knowsAnItem() const
{
    return isAnItem(m_nowPlaying);
}

qlonglong MprisPlayer::position() const
{
    const std::optional<Progress> &progress = m_nowPlaying.progress;
    return progress ? microseconds(progress->positionAt(Progress::Clock::now())) : 0;
}

double MprisPlayer::rate() const
{
    return rateOf(m_nowPlaying);
}

void MprisPlayer::publish(const NowPlaying &nowPlaying)
{
    QVariantMap changed;
    const QVariantMap controlsBefore = controlsOf(m_nowPlaying);
    for (const auto &[name, can] : controlsOf(nowPlaying).asKeyValueRange()) {
        if (controlsBefore.value(name) != can)
            changed.insert(name, can);
    }
    if (const double volume = volumeOf(nowPlaying); volume != volumeOf(m_nowPlaying))
        changed.insert(QStringLiteral("Volume"), volume);
    if (!sameItem(nowPlaying, m_nowPlaying))
        ++m_itemNumber;
    const bool leapt = seeked(m_nowPlaying, nowPlaying);
    if (const double rate = rateOf(nowPlaying); rate != rateOf(m_nowPlaying)) {
        changed.insert(QStringLiteral("Rate"), rate);
        changed.insert(QStringLiteral("MinimumRate"), std::min(1.0, rate));
        changed.insert(QStringLiteral("MaximumRate"), std::max(1.0, rate));
    }
    m_nowPlaying = nowPlaying;

    if (QString status = playbackStatusOf(nowPlaying.playback); status != m_playbackStatus) {
        m_playbackStatus = status;
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    }
    const std::string coverPath =
        m_coverCopies ? m_coverCopies->show(nowPlaying.cover) : std::string();
    if (QVariantMap metadata = metadataOf(nowPlaying, m_itemNumber, coverPath);
        metadata != m_metadata) {
        m_metadata = metadata;
        changed.insert(QStringLiteral("Metadata"), metadata);
    }
    if (!m_onBus)
        return;
    if (!changed.isEmpty()) {
        QDBusMessage signal = QDBusMessage::createSignal(
            kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        signal << kPlayerInterface << changed << QStringList();
        m_bus.send(signal);
    }
    // The position is never announced as it moves on: readers work it out from the rate, and
    // learn of a leap from this signal.
    if (leapt) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kObjectPath, kPlayerInterface, QStringLiteral("Seeked"));
        signal << position();
        m_bus.send(signal);
    }
}

#include "mpris.moc"
