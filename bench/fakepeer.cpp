#include "fakepeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

FakePeer::FakePeer(std::vector<std::string> replies) : m_replies(std::move(replies))
{
    void *shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        throw std::runtime_error("fake peer: no shared counter");
    m_served = new (shared) std::atomic<long>(0);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("fake peer: cannot listen");
    m_port = ntohs(address.sin_port);

    m_child = ::fork();
    if (m_child < 0)
        throw std::runtime_error("fake peer: cannot fork");
    if (m_child == 0)
        serve(listener);
    ::close(listener);
}

FakePeer::~FakePeer()
{
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
    munmap(m_served, sizeof(std::atomic<long>));
}

namespace {

// The length the request's header gives its body; 0 without one (a GET).
std::size_t contentLength(const std::string &head)
{
    for (const char *name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
        if (const std::size_t at = head.find(name); at != std::string::npos)
            return std::strtoul(head.c_str() + at + std::char_traits<char>::length(name), nullptr,
                                10);
    }
    return 0;
}

} // namespace

void FakePeer::serve(int listener)
{
    // Dies with the benchmark, however the benchmark ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    char buffer[4096];
    for (std::size_t next = 0;; next = (next + 1) % m_replies.size()) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // The whole request is read, a POST's body too, so the close below comes after all of
        // it and the client never sees a reset.
        std::string request;
        std::size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos ||
               request.size() < headEnd + 4 + contentLength(request.substr(0, headEnd))) {
            const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            request.append(buffer, std::size_t(received));
            headEnd = request.find("\r\n\r\n");
        }
        const std::string &reply = m_replies[next];
        for (std::size_t sent = 0; sent < reply.size();) {
            const ssize_t n =
                ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
        ::close(client);
        m_served->fetch_add(1);
    }
}

std::string xbmcPlayingReply(std::string_view artist, std::string_view title)
{
    const std::string file =
        "/home/media/Music/" + std::string(artist) + "/Album/01 - " + std::string(title) + ".flac";
    // XBMC's embedded server speaks HTTP/1.0, sends no length and closes after the page.
    return "HTTP/1.0 200 OK\r\n"
           "Server: GoAhead-Webs\r\n"
           "Pragma: no-cache\r\n"
           "Cache-Control: no-cache\r\n"
           "Content-type: text/html\r\n"
           "\r\n"
           "<html>\n"
           "<li>Filename:" +
           file +
           "\n"
           "<li>SongNo:0\n"
           "<li>Type:Audio\n"
           "<li>Title:" +
           std::string(title) +
           "\n"
           "<li>Track:1\n"
           "<li>Artist:" +
           std::string(artist) +
           "\n"
           "<li>Album:Album\n"
           "<li>Genre:Rock\n"
           "<li>Year:1999\n"
           "<li>URL:" +
           file +
           "\n"
           "<li>Lyrics:\n"
           "<li>Bitrate:903\n"
           "<li>Samplerate:44\n"
           "<li>Thumb:special://masterprofile/Thumbnails/Music/a/a1b2c3d4.tbn\n"
           "<li>Time:01:23\n"
           "<li>Duration:04:56\n"
           "<li>Percentage:28\n"
           "<li>File size:33554432\n"
           "<li>Changed:False\n"
           "</html>\n";
}

std::string kodiPlayingReply(std::string_view artist, std::string_view title)
{
    const std::string file = "01 - " + std::string(title) + ".flac";
    const std::string body =
        R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Artist":")" + std::string(artist) +
        R"(","MusicPlayer.Title":")" + std::string(title) + R"(","Player.Filename":")" + file +
        R"(","Player.Filenameandpath":"/home/media/Music/)" + std::string(artist) + "/Album/" +
        file +
        R"(","VideoPlayer.Artist":"","VideoPlayer.Episode":"","VideoPlayer.Season":"",)"
        R"("VideoPlayer.TVShowTitle":"","VideoPlayer.Title":""}},)"
        R"({"id":2,"jsonrpc":"2.0","result":{"Player.Paused":false}}])";
    // Kodi's web server gives the length and, asked in HTTP/1.0, closes after the reply.
    return "HTTP/1.1 200 OK\r\n"
           "Connection: close\r\n"
           "Content-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}
