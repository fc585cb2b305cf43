/*
 * Answers test clients from one background thread, which takes a connection, reads and records its
 * request, asks the script for an answer and sends it before accepting the next. Before each
 * accept, receive and send the thread waits in waitFor, which also watches a pipe, so the
 * destructor can end any such wait with one byte. The recorded requests are read from the test's
 * thread as well and are guarded by the mutex.
 */
#include "loopbackpeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

LoopbackPeer::LoopbackPeer(Answer answer)
    : LoopbackPeer([answer](int, const QByteArray &) { return answer; })
{}

LoopbackPeer::LoopbackPeer(Script script) : m_script(std::move(script))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays zero, so the system picks a free one and getsockname reads it back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("loopback peer cannot listen");
    m_port = ntohs(address.sin_port);
    // Started last, because the thread uses the listener and the pipe at once.
    m_thread = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer()
{
    // Nobody reads this byte, so the pipe stays readable and every later waitFor returns false
    // too.
    [[maybe_unused]] const ssize_t written = ::write(m_stopPipe[1], "x", 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

QByteArrayList LoopbackPeer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

// Waits until `fd` is ready for `events`; false when the peer is being stopped.
bool LoopbackPeer::waitFor(int fd, short events)
{
    pollfd fds[] = {{fd, events, 0}, {m_stopPipe[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    return !(fds[1].revents & POLLIN);
}

void LoopbackPeer::serve()
{
    for (int number = 0;; ++number) {
        if (!waitFor(m_listener, POLLIN))
            return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        serveConnection(client, number);
        ::close(client);
    }
}

bool LoopbackPeer::sendAll(int client, const QByteArray &bytes)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        if (!waitFor(client, POLLOUT))
            return false;
        const ssize_t n =
            ::send(client, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

void LoopbackPeer::serveConnection(int client, int number)
{
    QByteArray request;
    char buffer[4096];
    while (!request.contains("\r\n\r\n") && waitFor(client, POLLIN)) {
        const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        request.append(buffer, received);
    }
    {
        // Recorded before the answer goes out, so a test that has its reply also finds the request
        // here.
        const std::lock_guard lock(m_mutex);
        m_requests.append(request);
    }

    const Answer answer = m_script(number, request);
    // Close and HoldOpen send the bytes once; Repeat leaves only through a failed sendAll.
    do {
        if (!sendAll(client, answer.bytes))
            return; // the client gave up
    } while (answer.then == Answer::Then::Repeat);
    if (answer.then == Answer::Then::HoldOpen) {
        while (waitFor(client, POLLIN) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
    }
}
