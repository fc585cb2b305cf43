#pragma once

#include "common/coverfile.h"
#include "common/output.h"
#include "core/intervals.h"
#include "core/mediacommand.h"
#include "core/nowplaying.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Tells the desktop what plays, and the media center's volume, through MPRIS on a D-Bus
// connection, where panels, media keys, playerctl and stream tools look for it, and hands their
// commands on to the media center; Raise shows the window. The
// controls are there while an item is known: readers such as playerctl take a player that cannot
// play for one with nothing to show.
class MprisPlayer : public QObject, public Output
{
    Q_OBJECT

public:
    static const QString kServiceName;
    static const QString kObjectPath;

    // Why the media center did not take a command; empty when it did.
    using CommandDone = std::function<void(const std::string &failure)>;
    // Sends a command to the media center, and calls `done` on this thread once it answered.
    using Commands = std::function<void(const PlayerCommand &, CommandDone done)>;

    // Takes kServiceName on `bus`. Without a connection, or with the name owned by another
    // program, nothing is shown and publish only keeps the state. The pictures are shown as
    // copies in `coverFolder`, a new file for each picture, since desktops know a picture by its
    // URL; without a folder, no picture is shown. A caller of a command waits at most
    // `answerLimit` for the media center's answer.
    MprisPlayer(QDBusConnection bus, Commands commands, const QString &coverFolder = {},
                std::chrono::milliseconds answerLimit = kKodiExchangeLimit,
                QObject *parent = nullptr);
    ~MprisPlayer() override;

    // Shows `nowPlaying`, telling the bus of every property that changes.
    void publish(const NowPlaying &nowPlaying);
    std::optional<std::string> show(const NowPlaying &nowPlaying, NowPlayingParts) override
    {
        publish(nowPlaying);
        return std::nullopt;
    }

    // Hands the command on; the caller of `call` has its answer once the media center's comes,
    // as an error when it did not take it, or did not answer within the limit. Without a call,
    // as for a property's write, a failure is only written on standard error.
    void command(const PlayerCommand &command, const std::optional<QDBusMessage> &call);
    // Answers `call` at once with an error that says why.
    void refuse(const QDBusMessage &call, const std::string &why);
    const NowPlaying &nowPlaying() const { return m_nowPlaying; }

    QString playbackStatus() const { return m_playbackStatus; }
    QVariantMap metadata() const { return m_metadata; }
    bool knowsAnItem() const;
    // Where the player is now, in microseconds; 0 while the media center does not tell.
    qlonglong position() const;
    // How fast the item moves on while it plays: 1, or the speed of a fast forward or rewind. A
    // pause shows through the playback status alone.
    double rate() const;

signals:
    // MPRIS's Raise: show the window.
    void raiseRequested();

private:
    QDBusConnection m_bus;
    Commands m_commands;
    std::chrono::milliseconds m_answerLimit;
    bool m_onBus = false;
    NowPlaying m_nowPlaying;
    quint64 m_itemNumber = 0; // counts the items shown, for their track ids
    std::optional<CoverCopies> m_coverCopies;
    QString m_playbackStatus;
    QVariantMap m_metadata;
};
