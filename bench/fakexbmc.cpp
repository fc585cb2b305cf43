#include "fakexbmc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

FakeXbmc::FakeXbmc(QByteArray reply) : m_reply(std::move(reply))
{
    void *shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        throw std::runtime_error("fake XBMC: no shared counter");
    m_served = new (shared) std::atomic<long>(0);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("fake XBMC: cannot listen");
    m_port = ntohs(address.sin_port);

    m_child = ::fork();
    if (m_child < 0)
        throw std::runtime_error("fake XBMC: cannot fork");
    if (m_child == 0)
        serve(listener);
    ::close(listener);
}

FakeXbmc::~FakeXbmc()
{
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
    munmap(m_served, sizeof(std::atomic<long>));
}

void FakeXbmc::serve(int listener)
{
    // Dies with the benchmark, however the benchmark ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    char buffer[4096];
    while (true) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // The request is read up to its empty line, so the close below comes after all of it
        // and the client never sees a reset.
        QByteArray request;
        while (!request.contains("\r\n\r\n")) {
            const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            request.append(buffer, received);
        }
        for (qsizetype sent = 0; sent < m_reply.size();) {
            const ssize_t n = ::send(client, m_reply.constData() + sent,
                                     size_t(m_reply.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        ::close(client);
        m_served->fetch_add(1);
    }
}

QByteArray xbmcPlayingReply()
{
    // XBMC's embedded server speaks HTTP/1.0, sends no length and closes after the page.
    return "HTTP/1.0 200 OK\r\n"
           "Server: GoAhead-Webs\r\n"
           "Pragma: no-cache\r\n"
           "Cache-Control: no-cache\r\n"
           "Content-type: text/html\r\n"
           "\r\n"
           "<html>\n"
           "<li>Filename:/home/media/Music/Band/Album/01 - Song.flac\n"
           "<li>SongNo:0\n"
           "<li>Type:Audio\n"
           "<li>Title:Song\n"
           "<li>Track:1\n"
           "<li>Artist:Band\n"
           "<li>Album:Album\n"
           "<li>Genre:Rock\n"
           "<li>Year:1999\n"
           "<li>URL:/home/media/Music/Band/Album/01 - Song.flac\n"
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
