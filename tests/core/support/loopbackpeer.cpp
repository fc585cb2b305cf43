#include "loopbackpeer.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

using Direction = TestSocket::Direction;

// The body length the request's headers announce, 0 without one.
std::size_t announcedLength(std::string_view headers)
{
    std::string lower(headers);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const std::string_view name = "\r\ncontent-length:";
    const std::size_t at = lower.find(name);
    if (at == std::string::npos)
        return 0;
    std::size_t length = 0;
    for (std::size_t i = at + name.size(); i < lower.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(lower[i])))
            length = length * 10 + std::size_t(lower[i] - '0');
        else if (lower[i] != ' ')
            break;
    }
    return length;
}

} // namespace

LoopbackPeer::LoopbackPeer(Answer answer)
    : LoopbackPeer([answer](int, const std::string &) { return answer; })
{}

LoopbackPeer::LoopbackPeer(Script script)
    : m_script(std::move(script)), m_listener(TestSocket::boundToLoopback())
{
    std::tie(m_stopSender, m_stopReceiver) = TestSocket::connectedPair();
    if (!m_listener.valid() || !m_listener.listen() || !m_stopReceiver.valid())
        throw std::runtime_error("loopback peer cannot listen");
    m_port = m_listener.port();
    m_thread = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer()
{
    m_stopSender.send("x");
    m_thread.join();
}

std::vector<std::string> LoopbackPeer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackPeer::serve()
{
    for (int number = 0;; ++number) {
        if (!m_listener.waitFor(Direction::Read, m_stopReceiver))
            return;
        TestSocket client = m_listener.accept();
        if (client.valid())
            serveConnection(client, number);
    }
}

std::string LoopbackPeer::readRequest(TestSocket &client)
{
    std::string request;
    std::size_t complete = std::string::npos;
    char buffer[4096];
    while (request.size() < complete && client.waitFor(Direction::Read, m_stopReceiver)) {
        const std::ptrdiff_t received = client.receive(buffer, sizeof buffer);
        if (received <= 0)
            break;
        request.append(buffer, std::size_t(received));
        if (const std::size_t headersEnd = request.find("\r\n\r\n");
            complete == std::string::npos && headersEnd != std::string::npos)
            complete =
                headersEnd + 4 + announcedLength(std::string_view(request).substr(0, headersEnd));
    }
    return request;
}

bool LoopbackPeer::sendAll(TestSocket &client, std::string_view bytes)
{
    while (!bytes.empty()) {
        if (!client.waitFor(Direction::Write, m_stopReceiver))
            return false;
        const std::ptrdiff_t sent = client.send(bytes);
        if (sent < 0)
            return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

void LoopbackPeer::serveConnection(TestSocket &client, int number)
{
    const std::string request = readRequest(client);
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }

    const Answer answer = m_script(number, request);
    if (answer.then == Answer::Then::Repeat) {
        // Many copies in each send: one system call per copy of a short answer is slow enough,
        // under Wine, to keep a client that reads a mebibyte busy for a minute.
        std::string copies = answer.bytes;
        while (!copies.empty() && copies.size() < 64 * 1024)
            copies += answer.bytes;
        while (!copies.empty() && sendAll(client, copies)) {
        }
        return; // the client gave up
    }
    if (!sendAll(client, answer.bytes))
        return;
    if (answer.then == Answer::Then::HoldOpen) {
        char buffer[4096];
        while (client.waitFor(Direction::Read, m_stopReceiver) &&
               client.receive(buffer, sizeof buffer) > 0) {
        }
    }
}
