// Times --discord from a change to the frame at Discord: show() on the window's thread, to the
// SET_ACTIVITY read by a fake Discord on its Unix socket, when no update was sent in the last
// 15 s (each run a fresh connection, ready and idle, so Discord's limit holds nothing back). A
// song from XBMC and one from Kodi told with its course take turns, side by side: the course
// told at once, the first activity of a Kodi song waits for nothing. Prints the medians, their
// ratio, and the Kodi song's share of one poll interval.
//
//   quillcast-discordbench [RUNS]

#include "common/discordoutput.h"
#include "core/intervals.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool readExactly(int socket, char *into, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::recv(socket, into, size, 0);
        if (got <= 0)
            return false;
        into += got;
        size -= std::size_t(got);
    }
    return true;
}

// The opcode of the next frame; its payload is read and dropped.
int readFrame(int socket)
{
    unsigned char header[8];
    if (!readExactly(socket, reinterpret_cast<char *>(header), sizeof header))
        return -1;
    const std::uint32_t length = header[4] | header[5] << 8 | header[6] << 16 | header[7] << 24;
    std::string payload(length, '\0');
    return readExactly(socket, payload.data(), length) ? header[0] : -1;
}

bool sendFrame(int socket, int opcode, const std::string &payload)
{
    const std::string bytes = discordFrameBytes(DiscordOpcode(opcode), payload);
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

[[noreturn]] void failed(const char *what)
{
    std::fprintf(stderr, "quillcast-discordbench: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    char folder[] = "/tmp/quillcast-discordbench.XXXXXX";
    if (!::mkdtemp(folder))
        failed("cannot make a folder");
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    const std::string path = std::string(folder) + "/discord-ipc-0";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0)
        failed("cannot listen");

    // A song from XBMC, which tells no course, and one from Kodi told with its course at once,
    // as when Kodi answers the first question after the change with it: neither waits.
    NowPlaying xbmcSong;
    xbmcSong.text = "Band - Song";
    xbmcSong.title = "Song";
    xbmcSong.artists = {"Band"};
    xbmcSong.playback = Playback::Playing;
    xbmcSong.source = MediaCenter::Xbmc;
    NowPlaying kodiSong = xbmcSong;
    kodiSong.source = MediaCenter::Kodi;
    std::vector<double> micros[2];
    for (int run = 0; run < 2 * runs; ++run) {
        DiscordOutput output("1234567890", DiscordChoices{}, systemDiscordTransport(),
                             long(::getpid()), [](const std::string &) {});
        const int client = ::accept(listener, nullptr, nullptr);
        // The handshake, READY, and a ping whose pong shows that READY was taken in.
        if (client < 0 || readFrame(client) != 0 ||
            !sendFrame(client, 1, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})") ||
            !sendFrame(client, 3, "{}") || readFrame(client) != 4)
            failed("the handshake failed");
        const bool kodi = run % 2 == 1;
        NowPlaying song = kodi ? kodiSong : xbmcSong;
        song.title = "Song " + std::to_string(run);
        const Clock::time_point start = Clock::now();
        if (kodi)
            song.progress = Progress{std::chrono::milliseconds(0), std::chrono::minutes(4), 1.0,
                                     Progress::Clock::now()};
        output.show(song, NowPlayingParts::every());
        if (readFrame(client) != 1)
            failed("no SET_ACTIVITY came");
        micros[kodi].push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ::close(client);
    }
    ::unlink(path.c_str());
    ::rmdir(folder);

    std::printf("--discord, change to frame at Discord, %d runs each, no update in the last 15 s\n",
                runs);
    double medians[2];
    for (const bool kodi : {false, true}) {
        std::vector<double> &times = micros[kodi];
        std::sort(times.begin(), times.end());
        medians[kodi] = times[times.size() / 2];
        std::printf("  %-40s median %9.1f us   90th percentile %9.1f us\n",
                    kodi ? "a Kodi song told with its course" : "an XBMC song, which has none",
                    medians[kodi], times[times.size() * 9 / 10]);
    }
    std::printf("  Kodi song / XBMC song: %.2f\n", medians[1] / medians[0]);
    std::printf("  median of the Kodi song / poll interval (%lld ms): %.6f\n",
                static_cast<long long>(kPollInterval.count()),
                medians[1] / (1000.0 * double(kPollInterval.count())));
}
