#pragma once

#include "testsocket.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A scripted HTTP peer on 127.0.0.1. It serves from a thread of its own, so that the
// synchronous exchange under test can talk to it from the test's thread. Connections are
// served one after the other; each request is recorded as the bytes that arrived, its body
// included when its headers announce one.
class LoopbackPeer
{
public:
    struct Answer
    {
        std::string bytes;
        // HoldOpen keeps the connection open after the bytes, until the client closes it.
        // Repeat sends the bytes again and again, until the client closes.
        enum class Then
        {
            Close,
            HoldOpen,
            Repeat
        } then = Then::Close;
    };
    // Called for each connection, with its number counted from 0 and the request received.
    using Script = std::function<Answer(int connection, const std::string &request)>;

    explicit LoopbackPeer(Script script);
    // The same answer for every connection.
    explicit LoopbackPeer(Answer answer);
    ~LoopbackPeer();

    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    std::uint16_t port() const { return m_port; }
    // The port as the settings hold it.
    std::string portText() const { return std::to_string(m_port); }
    std::vector<std::string> requests() const;

private:
    void serve();
    void serveConnection(TestSocket &client, int number);
    std::string readRequest(TestSocket &client);
    bool sendAll(TestSocket &client, std::string_view bytes);

    Script m_script;
    TestSocket m_listener;
    // A byte written to one end tells the serving thread, waiting on the other, to stop.
    TestSocket m_stopSender;
    TestSocket m_stopReceiver;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
