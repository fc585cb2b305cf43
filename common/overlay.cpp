#include "common/overlay.h"

#include "common/backgroundthread.h"
#include "common/overlayrequest.h"
#include "common/windowtitle.h"
#include "core/intervals.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <set>
#include <thread>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kClientLimit = 64;
// A client that follows the events but does not read them is let go once this much waits.
constexpr std::size_t kEventBacklogLimit = 256 * 1024;

std::int64_t unixMilliseconds(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

class Connection;

} // namespace

std::string overlayJson(const NowPlaying &nowPlaying, const std::string &coverPath)
{
    using Json = nlohmann::ordered_json;
    const Progress *progress = nowPlaying.progress ? &*nowPlaying.progress : nullptr;
    Json object = {
        {"state", nowPlaying.playback == Playback::Playing  ? "playing"
                  : nowPlaying.playback == Playback::Paused ? "paused"
                                                            : "stopped"},
        {"text", windowTitleUtf8(nowPlaying.text)},
        {"artists", nowPlaying.artists},
        {"title", nowPlaying.title},
        {"album", nowPlaying.album},
        {"source", nowPlaying.source == MediaCenter::Xbmc   ? Json("xbmc")
                   : nowPlaying.source == MediaCenter::Kodi ? Json("kodi")
                                                            : Json()},
        {"position_ms", progress ? Json(progress->position.count()) : Json()},
        {"duration_ms",
         progress && progress->duration ? Json(progress->duration->count()) : Json()},
        {"rate", progress                                   ? progress->rate
                 : nowPlaying.playback == Playback::Playing ? 1.0
                                                            : 0.0},
        {"at_ms", progress ? Json(unixMilliseconds(progress->at)) : Json()},
        {"cover", coverPath.empty() ? Json() : Json(coverPath)},
    };
    // The media center's bytes become UTF-8 here: an invalid sequence shows as U+FFFD.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct OverlayServer::Impl
{
    explicit Impl(const OverlayAddress &address) : address(address) {}

    void accept();
    void keepAlive();

    asio::io_context io;
    OverlayAddress address;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    asio::steady_timer keepAliveTimer{io};
    OverlayState state;
    std::size_t clients = 0;
    std::set<std::shared_ptr<Connection>> followers;
    std::thread thread;
};

namespace {

// One client, from its connect to its close. Lives on the server's thread.
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(OverlayServer::Impl &server, tcp::socket socket, bool counted)
        : m_server(server), m_socket(std::move(socket)), m_deadline(server.io), m_counted(counted)
    {}

    void start()
    {
        if (!m_counted) {
            refuse(answerUnavailable());
            return;
        }
        armDeadline(kOverlayRequestLimit);
        limitOverlayRequest(m_parser);
        http::async_read(m_socket, m_buffer, m_parser,
                         [self = shared_from_this()](boost::system::error_code error, size_t) {
                             self->answer(error);
                         });
    }

    // Writes `bytes` after what waits, unless too much waits already.
    void sendEvent(std::string bytes)
    {
        if (m_waiting + bytes.size() > kEventBacklogLimit) {
            close();
            return;
        }
        send(std::move(bytes));
    }

    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
        m_deadline.cancel();
        if (m_counted)
            --m_server.clients;
        m_server.followers.erase(shared_from_this());
    }

private:
    static OverlayReply answerUnavailable()
    {
        return {http::status::service_unavailable, "text/plain; charset=utf-8",
                "Too many clients at once.\n"};
    }

    void armDeadline(std::chrono::steady_clock::duration limit)
    {
        m_deadline.expires_after(limit);
        m_deadline.async_wait([self = shared_from_this()](boost::system::error_code error) {
            if (!error)
                self->close();
        });
    }

    void answer(boost::system::error_code error)
    {
        if (m_closed)
            return;
        if (error == http::error::end_of_stream || error == asio::error::eof ||
            error == asio::error::connection_reset) {
            close();
            return;
        }
        if (error) {
            refuse(answerUnreadableRequest(error));
            return;
        }
        const OverlayReply reply =
            answerOverlayRequest(m_parser.get(), m_server.address, m_server.state);
        if (reply.events && !reply.headOnly) {
            m_deadline.cancel();
            m_server.followers.insert(shared_from_this());
            send(overlayReplyBytes(reply, m_server.state));
            // A follower sends nothing more, but reading tells at once when it leaves: else it
            // would hold its place among the clients until writes to it failed, which may take
            // two keep-alives when nothing plays.
            drain();
            return;
        }
        refuse(reply);
    }

    // Writes a whole answer, then ends the connection.
    void refuse(const OverlayReply &reply)
    {
        m_endWhenWritten = true;
        armDeadline(kOverlayAnswerLimit);
        send(overlayReplyBytes(reply, m_server.state));
    }

    void send(std::string bytes)
    {
        if (m_closed)
            return;
        m_waiting += bytes.size();
        m_queue.push_back(std::move(bytes));
        if (m_queue.size() == 1)
            writeNext();
    }

    void writeNext()
    {
        asio::async_write(m_socket, asio::buffer(m_queue.front()),
                          [self = shared_from_this()](boost::system::error_code error, size_t) {
                              self->written(error);
                          });
    }

    void written(boost::system::error_code error)
    {
        if (m_closed)
            return;
        if (error) {
            close();
            return;
        }
        m_waiting -= m_queue.front().size();
        m_queue.pop_front();
        if (!m_queue.empty())
            writeNext();
        else if (m_endWhenWritten)
            linger();
    }

    // Ends the sending side, then drops what the client still sends until it closes: closing
    // with its bytes unread would reset the connection and lose the answer.
    void linger()
    {
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        armDeadline(kOverlayLingerLimit);
        drain();
    }

    void drain()
    {
        m_socket.async_read_some(
            asio::buffer(m_scratch),
            [self = shared_from_this()](boost::system::error_code error, size_t) {
                if (error)
                    self->close();
                else if (!self->m_closed)
                    self->drain();
            });
    }

    OverlayServer::Impl &m_server;
    tcp::socket m_socket;
    asio::steady_timer m_deadline;
    bool m_counted;
    boost::beast::flat_buffer m_buffer;
    OverlayRequestParser m_parser;
    std::deque<std::string> m_queue;
    std::size_t m_waiting = 0;
    bool m_endWhenWritten = false;
    bool m_closed = false;
    std::array<char, 4096> m_scratch;
};

} // namespace

void OverlayServer::Impl::accept()
{
    acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted)
            return;
        if (error) {
            // Out of descriptors, most likely: try again shortly rather than spin.
            acceptRetry.expires_after(std::chrono::milliseconds(100));
            acceptRetry.async_wait([this](boost::system::error_code waitError) {
                if (!waitError)
                    accept();
            });
            return;
        }
        const bool counted = clients < kClientLimit;
        if (counted)
            ++clients;
        std::make_shared<Connection>(*this, std::move(socket), counted)->start();
        accept();
    });
}

void OverlayServer::Impl::keepAlive()
{
    keepAliveTimer.expires_after(kOverlayKeepAliveInterval);
    keepAliveTimer.async_wait([this](boost::system::error_code error) {
        if (error)
            return;
        // A comment line, which EventSource ignores.
        const auto current = followers;
        for (const auto &follower : current)
            follower->sendEvent(":\n\n");
        keepAlive();
    });
}

OverlayServer::OverlayServer(const OverlayAddress &address)
    : m_impl(std::make_unique<Impl>(address))
{
    const std::string where = address.hostText() + ":" + std::to_string(address.port);
    boost::system::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address(address.ip, error), address.port);
    tcp::acceptor &acceptor = m_impl->acceptor;
    if (!error)
        acceptor.open(endpoint.protocol(), error);
#ifndef _WIN32
    // Lets a restarted Quillcast take its port while the last one's connections linger. On
    // Windows the same option would let it take a port that another program holds.
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        m_startupNote = "quillcast: --overlay: cannot listen on " + where + " (" + error.message() +
                        "); there is no overlay";
        return;
    }
    m_port = acceptor.local_endpoint().port();
    m_impl->address.port = m_port; // the Host header names the port taken
    if (!address.isLoopback()) {
        m_startupNote = "quillcast: --overlay: listening on " + where +
                        ", which other computers on the network can reach, not only this one";
    }
    m_impl->accept();
    m_impl->keepAlive();
    m_impl->thread = std::thread([impl = m_impl.get()] {
        // A change wakes this thread from the window's thread, and telling it to many followers
        // takes a few hundred microseconds, which the window's thread should not wait behind.
        markAsBackgroundThread();
        impl->io.run();
    });
}

OverlayServer::~OverlayServer()
{
    m_impl->io.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    m_impl->followers.clear();
}

void OverlayServer::publish(OverlayState state)
{
    asio::post(m_impl->io, [impl = m_impl.get(), state = std::move(state)]() mutable {
        if (state.json == impl->state.json)
            return;
        impl->state = std::move(state);
        const std::string event = overlayEvent(impl->state);
        const auto current = impl->followers;
        for (const auto &follower : current)
            follower->sendEvent(event);
    });
}

OverlayOutput::OverlayOutput(const OverlayAddress &address)
    : m_server(address),
      // Picture paths differ from those of an earlier run, which a browser may still cache.
      m_coverNumber(static_cast<std::uint64_t>(unixMilliseconds(std::chrono::system_clock::now())))
{}

std::optional<std::string> OverlayOutput::show(const NowPlaying &nowPlaying)
{
    if (nowPlaying.cover != m_cover) {
        m_cover = nowPlaying.cover;
        m_coverPath = m_cover ? "/cover/" + std::to_string(++m_coverNumber) : std::string();
    }
    m_server.publish({overlayJson(nowPlaying, m_coverPath), m_coverPath, m_cover});
    return std::nullopt;
}

OutputStart OverlayOutput::start()
{
    if (port() == 0)
        return OutputFailed{m_server.startupNote().value_or("")};
    return OutputRuns{m_server.startupNote()};
}
