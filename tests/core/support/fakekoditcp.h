#pragma once

#include "testsocket.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Kodi's TCP interface as a test scripts it, on 127.0.0.1: each JSON value a client sends is
// recorded and answered with what the script gives for it, sent back at once (nothing, to stay
// silent). It serves from a thread of its own, one connection after the other.
class FakeKodiTcp
{
public:
    using Script = std::function<std::string(const std::string &request)>;

    explicit FakeKodiTcp(Script script);
    ~FakeKodiTcp();
    FakeKodiTcp(const FakeKodiTcp &) = delete;
    FakeKodiTcp &operator=(const FakeKodiTcp &) = delete;

    std::string portText() const { return std::to_string(m_port); }
    // Every value received, as its bytes came.
    std::vector<std::string> requests() const;
    // How many clients have connected.
    int connections() const;
    // Ends the connection that is served now, as Kodi does when it quits.
    void closeConnection();

private:
    void serve();
    void serveConnection(TestSocket &client);

    Script m_script;
    TestSocket m_listener;
    TestSocket m_stopSender;
    TestSocket m_stopReceiver;
    TestSocket m_closeSender;
    TestSocket m_closeReceiver;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    int m_connections = 0;
    std::thread m_thread;
};
