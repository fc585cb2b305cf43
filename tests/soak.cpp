// Runs many poll cycles in one process, back to back, against a peer that rotates through
// several kinds of reply, and checks that resident memory and open descriptors after the last
// cycle are what they were after the first hundred: nothing may pile up over days of polling.
//
//   soak CYCLES [--texts-only]
//
// Under valgrind the memory figures are valgrind's own: --texts-only then checks only that
// every cycle settled on the right text, and leaves the leak check to valgrind.
// The peer runs in a child process of its own, so that its memory and sockets are not counted.

#include "fakeprobe.h"
#include "synccycle.h"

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
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kWarmUpCycles = 100;

std::string withLength(const std::string &status, const std::string &body)
{
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

struct Rotation
{
    std::string reply;
    std::string expectedText;
};

// One of each way XBMC's web server may answer, each with the text it must settle on.
std::vector<Rotation> rotation()
{
    const std::string song = "<html>\n<li>Filename:smb://box/music/Band/01 Song.mp3\n"
                             "<li>PlayStatus:Playing\n<li>Title:Song\n<li>Artist:Band\n"
                             "<li>Album:Album\n<li>Time:01:23\n</html>\n";
    // The lines are shorter than 16 bytes times 16, so two hexadecimal digits give each size.
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const std::string line :
         {"<html>\r\n", "<li>Filename:C:\\Videos\\Holiday.avi\r\n", "<li>Type:Video\r\n</html>"}) {
        char size[8];
        std::snprintf(size, sizeof size, "%zx", line.size());
        chunked += size + ("\r\n" + line) + "\r\n";
    }
    chunked += "0\r\n\r\n";
    return {
        {withLength("200 OK", song), "Band - Song"},
        {chunked, "Holiday"},
        {"HTTP/1.0 200 OK\r\n\r\n<html>\n<li>Title:Sinnerman\n<li>Artist:Nina Simone\n",
         "Nina Simone - Sinnerman"},
        {withLength("200 OK", "<html>\n<li>Filename:[Nothing Playing]\n</html>\n"), "Quillcast"},
        {withLength("404 Not Found", "<html><body>Not Found</body></html>\n"), "Quillcast"},
        {withLength("200 OK", "<li>Artist:Bj\xc3\xb6rk\n<li>Title:J\xc3\xb3ga"),
         "Bj\xc3\xb6rk - J\xc3\xb3ga"},
    };
}

// The peer's side, in the child: answers each connection with the next reply of the rotation.
[[noreturn]] void servePeer(int listener, const std::vector<Rotation> &replies)
{
    for (std::size_t served = 0;; ++served) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            request.append(buffer, std::size_t(received));
        }
        const std::string &reply = replies[served % replies.size()].reply;
        for (std::size_t sent = 0; sent < reply.size();) {
            const ssize_t n =
                ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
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
    long openDescriptors = 0;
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
            std::sscanf(statm, "%*s %ld", &now.residentPages);
        ::close(fd);
    }
    return now;
}

} // namespace

int main(int argc, char *argv[])
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 0;
    const bool textsOnly = argc > 2 && std::strcmp(argv[2], "--texts-only") == 0;
    if (cycles <= kWarmUpCycles || (argc > 2 && !textsOnly)) {
        std::fprintf(stderr, "usage: soak CYCLES [--texts-only], with more than %d cycles\n",
                     kWarmUpCycles);
        return 2;
    }
    const std::vector<Rotation> replies = rotation();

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

    FakeProbe probe;
    const SyncCycle cycle(probe);
    const std::string port = std::to_string(ntohs(address.sin_port));

    int wrongTexts = 0;
    // The first measurement brings the code that measures into memory; later ones find it there.
    Footprint afterWarmUp = footprint();
    for (int number = 0; number < cycles; ++number) {
        if (number == kWarmUpCycles)
            afterWarmUp = footprint();
        const CycleOutcome outcome = cycle.run("localhost", port);
        if (!outcome.nowPlaying ||
            outcome.nowPlaying->text != replies[std::size_t(number) % replies.size()].expectedText)
            ++wrongTexts;
    }
    const Footprint atEnd = footprint();

    ::kill(peer, SIGKILL);
    ::waitpid(peer, nullptr, 0);

    std::printf("%-26s %14s %12s\n", "", "resident pages", "descriptors");
    for (const auto &[after, figures] :
         {std::pair{kWarmUpCycles, afterWarmUp}, std::pair{cycles, atEnd}}) {
        char label[32];
        std::snprintf(label, sizeof label, "after %d cycles", after);
        std::printf("%-26s %14ld %12ld\n", label, figures.residentPages, figures.openDescriptors);
    }
    std::printf("cycles with a wrong text: %d\n", wrongTexts);

    const bool flat = atEnd.residentPages == afterWarmUp.residentPages &&
                      atEnd.openDescriptors == afterWarmUp.openDescriptors;
    return (flat || textsOnly) && wrongTexts == 0 ? 0 : 1;
}
