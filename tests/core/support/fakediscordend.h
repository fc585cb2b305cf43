#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// The server's end of Discord's local IPC, where this system's transport looks first: a Unix
// socket in a temporary $XDG_RUNTIME_DIR, or the named pipe \\.\pipe\discord-ipc-0. Every wait
// has a deadline, so that a fault fails a check instead of hanging the test.
class FakeDiscordEnd
{
public:
    FakeDiscordEnd();
    ~FakeDiscordEnd();

    // Waits for the program to connect.
    bool accept(std::chrono::milliseconds limit);
    // Whether the program connected within `limit`, without taking the connection.
    bool connectedWithin(std::chrono::milliseconds limit);
    bool write(const std::string &bytes);
    // Closes the connection, as Discord does right after its close frame.
    void close();
    // Exactly `size` bytes; none at the end of the connection or when `limit` passed first.
    std::optional<std::string> read(std::size_t size, std::chrono::milliseconds limit);
    // Whether the program closed its end within `limit`.
    bool closedByPeer(std::chrono::milliseconds limit);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
