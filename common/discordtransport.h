#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Wakeup;

// What one read found: the bytes that had arrived, and whether the connection ended after them.
// Discord writes its close frame and closes at once, so both often come in one read.
struct DiscordRead
{
    std::string bytes;
    bool ended = false;
};

// A connection to Discord's local IPC: a Unix socket on Linux, a named pipe on Windows. Closed
// when destroyed.
class DiscordStream
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~DiscordStream() = default;

    // All of `bytes`, or false once the connection is broken.
    virtual bool write(std::string_view bytes) = 0;
    // What arrived, without waiting, and whether Discord closed the connection or it broke.
    virtual DiscordRead read() = 0;
    // Until something arrives or the connection ends, `until`, or the wakeup is raised.
    virtual void wait(Clock::time_point until, const Wakeup &wakeup) = 0;
};

// Where Discord is looked for.
class DiscordTransport
{
public:
    virtual ~DiscordTransport() = default;

    // A connection to the first place where Discord listens; none when it listens nowhere.
    virtual std::unique_ptr<DiscordStream> connect() = 0;
    // Until `until` or the wakeup is raised, while there is no connection.
    virtual void idle(DiscordStream::Clock::time_point until, const Wakeup &wakeup) = 0;
};

// The sockets that Discord may listen on under Linux, in the order they are tried: in the first
// of $XDG_RUNTIME_DIR, $TMPDIR, $TMP and $TEMP that is set, else /tmp, "discord-ipc-0" to "-9",
// each directly and in the folders of the Flatpak and snap packages. `environment` reads a
// variable, null when it is not set.
std::vector<std::string>
discordSocketPaths(const std::function<const char *(const char *)> &environment);

// This system's way to Discord.
std::unique_ptr<DiscordTransport> systemDiscordTransport();

// This process's id, by which Discord ties the activity to the program.
long thisProcessId();
