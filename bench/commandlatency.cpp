// Times a command of the desktop's media controls: from an MPRIS call on the session bus to the
// command's bytes at Kodi's TCP interface (a scripted one in this process, on loopback), set
// beside a property read of the same player over the same bus, the least a D-Bus call costs.
// With --kodi, against the real Kodi's TCP interface on 127.0.0.1:9090, which must be playing:
// from the call to Kodi's notification of the new state, read on a connection of its own, beside
// the call's own answer. Prints medians side by side.
//
//   dbus-run-session -- quillcast-commandbench [RUNS] [--kodi]

#include "fakekoditcp.h"
#include "fakeprobe.h"

#include "core/jsonstream.h"
#include "core/poller.h"
#include "core/tcpconnection.h"
#include "linux/mpris.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

// Kodi 20.1's answer to the batch while its music player plays a song.
const std::string kSongPlaying =
    R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Artist":"Band","MusicPlayer.Title":"Song",)"
    R"("Player.Filename":"song.flac","Player.Filenameandpath":"/music/song.flac"}},)"
    R"({"id":2,"jsonrpc":"2.0","result":{"Player.IsInternetStream":false,"Player.Paused":false}},)"
    R"({"id":3,"jsonrpc":"2.0","result":{"speed":1,"time":{"hours":0,"milliseconds":0,)"
    R"("minutes":0,"seconds":10},"totaltime":{"hours":1,"milliseconds":0,"minutes":0,)"
    R"("seconds":0}}},{"error":{"code":-32100,"message":"Failed to execute method."},"id":4,)"
    R"("jsonrpc":"2.0"}])";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile99(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

// Moments that another thread notes, waited for one at a time.
class Moments
{
public:
    void note()
    {
        const std::lock_guard lock(m_mutex);
        m_moments.push_back(Clock::now());
        m_noted.notify_all();
    }
    // The moment noted after `count` others, within five seconds.
    std::optional<Clock::time_point> after(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        if (!m_noted.wait_for(lock, std::chrono::seconds(5),
                              [&] { return m_moments.size() > count; }))
            return std::nullopt;
        return m_moments[count];
    }
    std::size_t count()
    {
        const std::lock_guard lock(m_mutex);
        return m_moments.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_noted;
    std::vector<Clock::time_point> m_moments;
};

// Watches the real Kodi's notifications on a connection of its own, noting each that tells a
// pause or a resume.
class KodiWatcher
{
public:
    explicit KodiWatcher(Moments &moments) : m_moments(moments)
    {
        TcpConnection::Opened opened =
            TcpConnection::open("127.0.0.1", "9090", std::chrono::seconds(3));
        if (!opened.connection)
            throw std::runtime_error("no Kodi takes connections on 127.0.0.1:9090");
        m_connection = std::move(opened.connection);
        m_thread = std::thread([this] { watch(); });
    }
    // Kodi's own time for the same toggle: asked directly on this connection.
    bool send(std::string_view request) { return m_connection->sendAll(request); }

    ~KodiWatcher()
    {
        m_ending = true;
        m_thread.join();
    }

private:
    void watch()
    {
        JsonStreamSplitter splitter;
        char buffer[16 * 1024];
        while (!m_ending) {
            const std::ptrdiff_t received =
                m_connection->receive(buffer, sizeof buffer, std::chrono::milliseconds(100));
            if (received == 0)
                return;
            if (received < 0)
                continue;
            splitter.feed(std::string_view(buffer, std::size_t(received)),
                          [this](std::string_view, const nlohmann::json &value) {
                              const auto method = value.find("method");
                              if (method != value.end() &&
                                  (*method == "Player.OnPause" || *method == "Player.OnResume"))
                                  m_moments.note();
                          });
        }
    }

    Moments &m_moments;
    std::unique_ptr<TcpConnection> m_connection;
    std::atomic<bool> m_ending = false;
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    int runs = 200;
    bool realKodi = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--kodi"))
            realKodi = true;
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    if (realKodi)
        runs = std::min(runs, 40); // each waits for Kodi's pause or resume
    QCoreApplication application(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "no session bus: run it under dbus-run-session\n");
        return 1;
    }

    // Where the commands arrive: the scripted Kodi notes each one's bytes as they come, the
    // real one is watched for the notification of its new state.
    Moments arrived;
    std::optional<FakeKodiTcp> fakeKodi;
    std::optional<KodiWatcher> watcher;
    PollLimits limits;
    if (realKodi) {
        watcher.emplace(arrived);
        limits.kodiTcp = {"9090", {"127.0.0.1"}};
    } else {
        fakeKodi.emplace([&arrived](const std::string &request) -> std::string {
            if (request.front() == '[')
                return kSongPlaying;
            arrived.note();
            return R"({"id":)" + nlohmann::json::parse(request).at("id").dump() +
                   R"(,"jsonrpc":"2.0","result":{"speed":0}})";
        });
        limits.kodiTcp = {fakeKodi->portText(), {"127.0.0.1"}};
    }

    // The program's own path: MPRIS on this thread, the poller's thread, and the news posted back
    // here, as the window's thread takes it.
    FakeProbe probe(MediaCenter::Kodi);
    std::map<CommandTicket, MprisPlayer::CommandDone> waiting;
    std::optional<MprisPlayer> player;
    std::function<void()> takeNews;
    Poller poller(
        probe,
        [&application, &takeNews] {
            QMetaObject::invokeMethod(&application, takeNews, Qt::QueuedConnection);
        },
        limits);
    takeNews = [&] {
        Poller::News news = poller.collectNews();
        for (CycleOutcome &outcome : news.outcomes) {
            if (outcome.nowPlaying)
                player->publish(*outcome.nowPlaying);
        }
        for (const CommandResult &result : news.commandResults) {
            if (const auto done = waiting.find(result.ticket); done != waiting.end()) {
                done->second(result.failure);
                waiting.erase(done);
            }
        }
    };
    player.emplace(QDBusConnection::sessionBus(),
                   [&](const PlayerCommand &command, MprisPlayer::CommandDone done) {
                       waiting.emplace(poller.command(command), std::move(done));
                   });
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.interface()->serviceOwner(MprisPlayer::kServiceName).value() != bus.baseService()) {
        std::fprintf(stderr, "the player's name is taken on this bus\n");
        return 1;
    }
    poller.startCycle("localhost", "8080");

    // The caller, on a thread and a connection of its own, as another program on the desktop.
    std::vector<double> toWire, toAnswer, propertyRead, direct;
    bool failed = false;
    std::thread caller([&] {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "caller");
        const auto call = [&bus](const QString &interface, const QString &method,
                                 const QVariantList &arguments) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                MprisPlayer::kServiceName, MprisPlayer::kObjectPath, interface, method);
            message.setArguments(arguments);
            return bus.call(message, QDBus::Block, 15000);
        };
        const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
        // Until Kodi has told what plays, and so which player takes the commands.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
        while (call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {playerInterface, QStringLiteral("CanControl")})
                   .arguments()
                   .value(0)
                   .value<QDBusVariant>()
                   .variant() != QVariant(true)) {
            if (Clock::now() > deadline) {
                std::fprintf(stderr, "Kodi told nothing playing within 15 s\n");
                failed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int run = 0; run < runs && !failed; ++run) {
            const std::size_t before = arrived.count();
            const Clock::time_point start = Clock::now();
            const QDBusMessage reply = call(playerInterface, QStringLiteral("PlayPause"), {});
            const Clock::time_point answered = Clock::now();
            const std::optional<Clock::time_point> at = arrived.after(before);
            if (reply.type() != QDBusMessage::ReplyMessage || !at) {
                std::fprintf(stderr, "run %d failed: %s\n", run, qPrintable(reply.errorMessage()));
                failed = true;
                break;
            }
            toWire.push_back(Micros(*at - start).count());
            toAnswer.push_back(Micros(answered - start).count());
            const Clock::time_point readStart = Clock::now();
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {playerInterface, QStringLiteral("PlaybackStatus")});
            propertyRead.push_back(Micros(Clock::now() - readStart).count());
            // Kodi's state settles before the next toggle.
            if (realKodi)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        // The real Kodi asked directly, as the least the same toggle takes.
        for (int run = 0; realKodi && run < runs && !failed; ++run) {
            const std::size_t before = arrived.count();
            const Clock::time_point start = Clock::now();
            const std::optional<std::string> request =
                kodiCommandRequest({Control::PlayPause}, 0, CommandTicket(100000 + run));
            const std::optional<Clock::time_point> at =
                request && watcher->send(*request) ? arrived.after(before) : std::nullopt;
            if (!at) {
                std::fprintf(stderr, "direct run %d failed\n", run);
                failed = true;
                break;
            }
            direct.push_back(Micros(*at - start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        QMetaObject::invokeMethod(
            &application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    application.exec();
    caller.join();
    if (failed)
        return 1;

    const char *arrival = realKodi ? "to Kodi's notification of its new state (real Kodi)"
                                   : "to the command's bytes at Kodi's TCP interface";
    std::printf("MPRIS PlayPause, %d runs, Kodi followed on its TCP interface:\n", runs);
    std::printf("  %-62s %10s %10s %10s\n", "", "median us", "99th us", "x read");
    const double read = median(propertyRead);
    std::printf("  %-62s %10.1f %10.1f %9.2fx\n", (std::string("the call ") + arrival).c_str(),
                median(toWire), percentile99(toWire), median(toWire) / read);
    std::printf("  %-62s %10.1f %10.1f %9.2fx\n", "the call to its answer", median(toAnswer),
                percentile99(toAnswer), median(toAnswer) / read);
    std::printf("  %-62s %10.1f %10.1f %9.2fx\n",
                "a property read of the same player, there and back (the floor)", read,
                percentile99(propertyRead), 1.0);
    if (realKodi) {
        std::printf("  %-62s %10.1f %10.1f %9.2fx\n",
                    "Player.PlayPause sent to Kodi directly, to its notification", median(direct),
                    percentile99(direct), median(direct) / read);
        std::printf("  the call through Quillcast against Kodi asked directly: %.2fx\n",
                    median(toWire) / median(direct));
    }
    if (!realKodi) {
        const bool met = median(toWire) <= 2000;
        std::printf("  target: the call to the bytes on the wire at most 2 ms: %s\n",
                    met ? "met" : "MISSED");
    }
    return 0;
}
