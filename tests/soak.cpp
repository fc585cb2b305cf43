// Runs many poll cycles in one process, back to back, against a peer that rotates through
// several kinds of reply, and checks that resident memory and open descriptors after the last
// cycle are what they were after the first hundred: nothing may pile up over days of polling.
//
//   soak CYCLES [--captions-only]
//
// Under valgrind the memory figures are valgrind's own: --captions-only then checks only that
// every cycle published the right caption, and leaves the leak check to valgrind.
// The peer runs in a child process of its own, so that its memory and sockets are not counted.

#include "app/windowtitle.h"
#include "fakeprobe.h"
#include "nowplaying/httprequest.h"
#include "nowplaying/pollcycle.h"

#include <QByteArrayList>
#include <QCoreApplication>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWarmUpCycles = 100;

QByteArray withLength(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

struct Rotation
{
    QByteArray reply;
    QString expectedCaption;
};

// One of each way XBMC's web server may answer, each with the caption it must give.
QList<Rotation> rotation()
{
    const QByteArray song = "<html>\n<li>Filename:smb://box/music/Band/01 Song.mp3\n"
                            "<li>PlayStatus:Playing\n<li>Title:Song\n<li>Artist:Band\n"
                            "<li>Album:Album\n<li>Time:01:23\n</html>\n";
    QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const QByteArray &line :
         {QByteArray("<html>\r\n"), QByteArray("<li>Filename:C:\\Videos\\Holiday.avi\r\n"),
          QByteArray("<li>Type:Video\r\n</html>")})
        chunked += QByteArray::number(line.size(), 16) + "\r\n" + line + "\r\n";
    chunked += "0\r\n\r\n";
    return {
        {withLength("200 OK", song), "Band - Song"},
        {chunked, "Holiday"},
        {"HTTP/1.0 200 OK\r\n\r\n<html>\n<li>Title:Sinnerman\n<li>Artist:Nina Simone\n",
         "Nina Simone - Sinnerman"},
        {withLength("200 OK", "<html>\n<li>Filename:[Nothing Playing]\n</html>\n"), "Quillcast"},
        {withLength("404 Not Found", "<html><body>Not Found</body></html>\n"), "Quillcast"},
        {withLength("200 OK", "<li>Artist:Bj\xc3\xb6rk\n<li>Title:J\xc3\xb3ga"),
         QString::fromUtf8("Bj\xc3\xb6rk - J\xc3\xb3ga")},
    };
}

// The peer's side, in the child: answers each connection with the next reply of the rotation.
[[noreturn]] void servePeer(int listener, const QList<Rotation> &replies)
{
    for (qsizetype served = 0;; ++served) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            request.append(buffer, received);
        }
        const QByteArray &reply = replies[served % replies.size()].reply;
        for (qsizetype sent = 0; sent < reply.size();) {
            const ssize_t n =
                ::send(client, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        ::close(client);
    }
}

struct Footprint
{
    long residentPages = 0;
    qsizetype openDescriptors = 0;
};

// Plain system calls into buffers on the stack: measuring must not touch the heap, or it would
// change what it measures.
Footprint footprint()
{
    Footprint now;
    if (const int fd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        char entries[4096];
        for (long size; (size = ::syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0;) {
            for (long pos = 0; pos < size;) {
                const auto *entry = reinterpret_cast<const dirent64 *>(entries + pos);
                if (entry->d_name[0] != '.')
                    ++now.openDescriptors;
                pos += entry->d_reclen;
            }
        }
        ::close(fd);
        --now.openDescriptors; // the one that listed them
    }
    char statm[256] = {};
    if (const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC); fd >= 0) {
        if (::read(fd, statm, sizeof statm - 1) > 0)
            std::sscanf(statm, "%*ld %ld", &now.residentPages);
        ::close(fd);
    }
    return now;
}

} // namespace

int main(int argc, char *argv[])
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 0;
    const bool captionsOnly = argc > 2 && std::strcmp(argv[2], "--captions-only") == 0;
    if (cycles <= kWarmUpCycles || (argc > 2 && !captionsOnly)) {
        std::fprintf(stderr, "usage: soak CYCLES [--captions-only], with more than %d cycles\n",
                     kWarmUpCycles);
        return 2;
    }
    const QList<Rotation> replies = rotation();

    // The listener is made before the child exists, so the child never has to report a port.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("soak: listen");
        return 2;
    }
    const pid_t peer = ::fork();
    if (peer == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        servePeer(listener, replies);
    }
    ::close(listener);

    QCoreApplication app(argc, argv);
    FakeProbe probe;
    const PollCycle cycle(probe);
    const QByteArray url =
        currentlyPlayingUrl("localhost", QByteArray::number(ntohs(address.sin_port)));
    QByteArrayList lineStore;
    QString title;
    const CaptionWriter writeTitle = [&title](const QByteArray &caption) {
        title = windowTitleText(caption);
    };

    int wrongCaptions = 0;
    // The first measurement brings the code that measures into memory; later ones find it there.
    Footprint afterWarmUp = footprint();
    for (int number = 0; number < cycles; ++number) {
        if (number == kWarmUpCycles)
            afterWarmUp = footprint();
        title.clear();
        cycle.run(url, lineStore, writeTitle);
        if (title != replies[number % replies.size()].expectedCaption)
            ++wrongCaptions;
    }
    const Footprint atEnd = footprint();

    ::kill(peer, SIGKILL);
    ::waitpid(peer, nullptr, 0);

    std::printf("%-26s %14s %12s\n", "", "resident pages", "descriptors");
    std::printf("%-26s %14ld %12lld\n", qPrintable(QString("after %1 cycles").arg(kWarmUpCycles)),
                afterWarmUp.residentPages, qlonglong(afterWarmUp.openDescriptors));
    std::printf("%-26s %14ld %12lld\n", qPrintable(QString("after %1 cycles").arg(cycles)),
                atEnd.residentPages, qlonglong(atEnd.openDescriptors));
    std::printf("cycles with a wrong caption: %d\n", wrongCaptions);

    const bool flat = atEnd.residentPages == afterWarmUp.residentPages &&
                      atEnd.openDescriptors == afterWarmUp.openDescriptors;
    return (flat || captionsOnly) && wrongCaptions == 0 ? 0 : 1;
}
