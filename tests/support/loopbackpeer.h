#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <functional>
#include <mutex>
#include <thread>

// A scripted HTTP peer on 127.0.0.1. It serves from a thread of its own, so that the
// synchronous exchange under test can talk to it from the test's thread. Connections are
// served one after the other; each request is recorded as the bytes that arrived.
class LoopbackPeer
{
public:
    struct Answer
    {
        QByteArray bytes;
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
    using Script = std::function<Answer(int connection, const QByteArray &request)>;

    explicit LoopbackPeer(Script script);
    // The same answer for every connection.
    explicit LoopbackPeer(Answer answer);
    ~LoopbackPeer();

    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    quint16 port() const { return m_port; }
    QByteArrayList requests() const;

private:
    void serve();
    void serveConnection(int client, int number);
    bool sendAll(int client, const QByteArray &bytes);
    bool waitFor(int fd, short events);

    Script m_script;
    int m_listener = -1;
    int m_stopPipe[2] = {-1, -1};
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QByteArrayList m_requests;
    std::thread m_thread;
};
