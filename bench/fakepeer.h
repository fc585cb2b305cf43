#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A stand-in for a media center's web server on 127.0.0.1. It runs in a child process so that
// its CPU time is never counted as the client's: each connection gets the next of its replies,
// in turn, then the close. Start it before any thread exists in this process.
class FakePeer
{
public:
    explicit FakePeer(std::vector<std::string> replies);
    ~FakePeer();

    FakePeer(const FakePeer &) = delete;
    FakePeer &operator=(const FakePeer &) = delete;

    std::uint16_t port() const { return m_port; }
    std::string portText() const { return std::to_string(m_port); }
    // Connections answered so far.
    long served() const { return m_served->load(); }

private:
    [[noreturn]] void serve(int listener);

    std::vector<std::string> m_replies;
    std::uint16_t m_port = 0;
    pid_t m_child = -1;
    std::atomic<long> *m_served = nullptr;
};

// What XBMC's HTTP interface answers to getcurrentlyplaying while the song plays; its text is
// "`artist` - `title`".
std::string xbmcPlayingReply(std::string_view artist, std::string_view title);

// What Kodi's JSON-RPC interface answers to Quillcast's batch while the song plays.
std::string kodiPlayingReply(std::string_view artist, std::string_view title);
