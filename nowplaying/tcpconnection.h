#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <chrono>
#include <memory>

// One blocking TCP connection, closed when it goes. The exchange is a handful of system calls:
// anything more (an event loop, socket notifiers, buffering objects) only adds to each cycle.
class TcpConnection
{
public:
    // Connects to the first address found for the host, asking for IPv4 first and for IPv6
    // only when that finds nothing. The service is the port text as typed: "080" is port 80,
    // "http" is what the system says. Resolving and connecting have no limit of their own: the
    // operating system decides when to give up. Null when no connection could be made.
    static std::unique_ptr<TcpConnection> open(const QByteArray &host, const QByteArray &service);

    ~TcpConnection();
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    bool sendAll(QByteArrayView bytes);

    // Waits at most `limit` for bytes and reads some into `buffer`: their count, 0 when the
    // peer has closed, -1 when the connection broke or stayed silent for the whole limit.
    qsizetype receive(char *buffer, qsizetype size, std::chrono::milliseconds limit);

private:
    explicit TcpConnection(qintptr socket) : m_socket(socket) {}

    qintptr m_socket;
};
