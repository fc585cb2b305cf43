#pragma once

#include "core/intervals.h"
#include "core/jsonstream.h"
#include "core/kodirpc.h"
#include "core/mediacommand.h"
#include "core/nowplaying.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the connection to Kodi must do after one event of the session.
struct KodiSessionStep
{
    std::string send; // bytes to write to Kodi now; may be empty
    // What plays, when an answer or Kodi's quitting told it.
    std::optional<NowPlaying> nowPlaying;
    // With nowPlaying: why Kodi's answer told nothing, in one line for a person; empty when it
    // told what plays.
    std::string problem;
    // The connection must be closed, and why, in one line for a person. Nothing more comes from
    // this session.
    std::optional<std::string> fault;
    // The commands whose answers came, or that will get none.
    std::vector<CommandResult> answered;
};

// The conversation with one Kodi over its TCP interface (JSON-RPC, one bare JSON value after
// another in each direction), without the I/O: whoever holds the connection calls start() once
// connected, received() with every read, and wake() at wakeAt(), and does what each step says.
//
// Kodi tells every connected client what happens with notifications, so the session asks for
// what plays only when one of them says that it may have changed (at once, and once more a
// moment later), and never while nothing happens. It keeps at most one request in flight:
// notifications that come meanwhile, however many, cost one more request once the answer is in.
// A song of Kodi's music library costs one request more, for its album, once per album.
class KodiSession
{
public:
    using Clock = std::chrono::steady_clock;

    // `kodi` names this Kodi at the start of every reason: "Kodi at 127.0.0.1:9090".
    explicit KodiSession(std::string kodi);

    KodiSessionStep start(Clock::time_point now);
    KodiSessionStep received(std::string_view bytes, Clock::time_point now);
    // When wake() must be called next; none while the session waits only for Kodi.
    std::optional<Clock::time_point> wakeAt() const;
    KodiSessionStep wake(Clock::time_point now);

    // Sends the command to the player that plays now. Its answer comes in a later step, or in
    // this one when there is nothing to send it to.
    KodiSessionStep command(CommandTicket ticket, const PlayerCommand &command,
                            Clock::time_point now);
    // Fails every command still unanswered with `why`: the connection ends.
    std::vector<CommandResult> abandonCommands(const std::string &why);

private:
    std::optional<Clock::time_point> askAt() const;
    void expireCommands(Clock::time_point now, KodiSessionStep &step);
    void readMessage(const nlohmann::json &value, Clock::time_point now, KodiSessionStep &step);
    void takeAnswer(const nlohmann::json &value, Clock::time_point now, KodiSessionStep &step);
    void tell(KodiReading reading, Clock::time_point now, KodiSessionStep &step);
    void ask(std::string_view request, Clock::time_point now, KodiSessionStep &step);
    void askIfDue(Clock::time_point now, KodiSessionStep &step);

    std::string m_kodi;
    JsonStreamSplitter m_splitter;
    KodiAlbums m_albums;
    // What an answer told of a song of Kodi's library, held back while its album is asked for
    // the song's ids, so that every output learns the song whole.
    std::optional<KodiReading> m_awaitingAlbum;
    bool m_askDue = false;
    std::optional<Clock::time_point> m_answerDeadline; // while a request is in flight
    std::optional<Clock::time_point> m_lastAsk;
    std::optional<Clock::time_point> m_streamAskAt;
    std::optional<Clock::time_point> m_confirmAt;
    Clock::time_point m_changedAt; // when Kodi last told of a change, or the session started
    bool m_over = false;           // Kodi quit, or the connection broke
    std::optional<int> m_player;   // the player that plays, by Kodi's last answer
    struct SentCommand
    {
        Control control;
        Clock::time_point deadline;
    };
    std::map<CommandTicket, SentCommand> m_commands; // sent, and not answered yet
};
