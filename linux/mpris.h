#pragma once

#include "common/coverfile.h"
#include "common/output.h"
#include "core/nowplaying.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// Tells the desktop what plays through MPRIS on a D-Bus connection, where panels, media keys,
// playerctl and stream tools look for it. Quillcast only reports what plays: of the commands it
// takes Raise alone, which shows the window. Of the player's, only CanPlay is true, and only
// while an item is known: readers such as playerctl take a player that cannot play for one with
// nothing to show.
class MprisPlayer : public QObject, public Output
{
    Q_OBJECT

public:
    static const QString kServiceName;
    static const QString kObjectPath;

    // Takes kServiceName on `bus`. Without a connection, or with the name owned by another
    // program, nothing is shown and publish only keeps the state. The pictures are shown as
    // copies in `coverFolder`, a new file for each picture, since desktops know a picture by its
    // URL; without a folder, no picture is shown.
    explicit MprisPlayer(QDBusConnection bus, const QString &coverFolder = {},
                         QObject *parent = nullptr);
    ~MprisPlayer() override;

    bool isOnBus() const { return m_onBus; }

    // Shows `nowPlaying`, telling the bus of every property that changes.
    void publish(const NowPlaying &nowPlaying);
    std::optional<std::string> show(const NowPlaying &nowPlaying) override
    {
        publish(nowPlaying);
        return std::nullopt;
    }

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
    bool m_onBus = false;
    NowPlaying m_nowPlaying;
    quint64 m_itemNumber = 0; // counts the items shown, for their track ids
    std::optional<CoverCopies> m_coverCopies;
    QString m_playbackStatus;
    QVariantMap m_metadata;
};
