#include "fakekoditcp.h"

#include "core/jsonstream.h"

#include <stdexcept>

namespace {

using Direction = TestSocket::Direction;

bool sendAll(TestSocket &client, std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::ptrdiff_t sent = client.send(bytes);
        if (sent < 0)
            return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

} // namespace

FakeKodiTcp::FakeKodiTcp(Script script)
    : m_script(std::move(script)), m_listener(TestSocket::boundToLoopback())
{
    std::tie(m_stopSender, m_stopReceiver) = TestSocket::connectedPair();
    std::tie(m_closeSender, m_closeReceiver) = TestSocket::connectedPair();
    if (!m_listener.valid() || !m_listener.listen() || !m_stopReceiver.valid() ||
        !m_closeReceiver.valid())
        throw std::runtime_error("fake Kodi cannot listen");
    m_port = m_listener.port();
    m_thread = std::thread([this] { serve(); });
}

FakeKodiTcp::~FakeKodiTcp()
{
    m_closeSender.send("x");
    m_stopSender.send("x");
    m_thread.join();
}

std::vector<std::string> FakeKodiTcp::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakeKodiTcp::connections() const
{
    const std::lock_guard lock(m_mutex);
    return m_connections;
}

void FakeKodiTcp::closeConnection()
{
    m_closeSender.send("x");
}

void FakeKodiTcp::serve()
{
    while (m_listener.waitFor(Direction::Read, m_stopReceiver)) {
        TestSocket client = m_listener.accept();
        if (!client.valid())
            continue;
        {
            const std::lock_guard lock(m_mutex);
            ++m_connections;
        }
        serveConnection(client);
    }
}

void FakeKodiTcp::serveConnection(TestSocket &client)
{
    JsonStreamSplitter splitter;
    char buffer[16 * 1024];
    // A close asked for ends this connection; the end asks for one too.
    while (client.waitFor(Direction::Read, m_closeReceiver)) {
        const std::ptrdiff_t received = client.receive(buffer, sizeof buffer);
        if (received <= 0)
            return;
        std::string answers;
        splitter.feed(std::string_view(buffer, std::size_t(received)),
                      [&](std::string_view bytes, const nlohmann::json &) {
                          const std::string request(bytes);
                          {
                              const std::lock_guard lock(m_mutex);
                              m_requests.push_back(request);
                          }
                          answers += m_script(request);
                      });
        if (!sendAll(client, answers))
            return;
    }
    char asked;
    m_closeReceiver.receive(&asked, 1);
}
