#pragma once

#include "common/output.h"
#include "common/overlayaddress.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct OverlayState;

// The object that /now-playing.json and each event hold. Texts from the media center become
// valid UTF-8 here; `coverPath` is the picture's path, or empty for none.
std::string overlayJson(const NowPlaying &nowPlaying, const std::string &coverPath);

// A web server for the browser sources of streaming programs (OBS): the overlay page, what
// plays as JSON, its events as they happen, and the cover. It runs on a thread of its own;
// nothing that a client does, or fails to do, reaches the caller.
class OverlayServer
{
public:
    // Listens at once. When it cannot, it serves nothing and says why in startupNote().
    explicit OverlayServer(const OverlayAddress &address);
    ~OverlayServer();
    OverlayServer(const OverlayServer &) = delete;
    OverlayServer &operator=(const OverlayServer &) = delete;

    // The line for standard error about the start: the address it could not take, or who can
    // reach an address other than loopback. None when there is nothing to tell.
    const std::optional<std::string> &startupNote() const { return m_startupNote; }
    // The port it listens on (the system's choice for port 0), or 0 when it does not listen.
    std::uint16_t port() const { return m_port; }

    // Serves `state` from now on, and tells it to every client that follows the events when
    // it differs. Returns at once.
    void publish(OverlayState state);

    struct Impl;

private:
    std::optional<std::string> m_startupNote;
    std::uint16_t m_port = 0;
    std::unique_ptr<Impl> m_impl;
};

// --overlay: what plays, served to the overlay's clients.
class OverlayOutput final : public Output
{
public:
    explicit OverlayOutput(const OverlayAddress &address);
    std::optional<std::string> show(const NowPlaying &nowPlaying) override;

    std::uint16_t port() const { return m_server.port(); }
    // Failed when it cannot listen; runs with a note when others than this computer can reach it.
    OutputStart start() override;

private:
    OverlayServer m_server;
    std::shared_ptr<const std::string> m_cover;
    std::string m_coverPath;
    std::uint64_t m_coverNumber;
};
