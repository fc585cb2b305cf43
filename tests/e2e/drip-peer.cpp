// drip-peer [--interval MS] FILE: prints a loopback port, and answers every connection on it,
// once the request's header has come, with the bytes of FILE, one byte every MS milliseconds
// (2000 unless given): a peer that is there but takes its time over its reply.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

namespace {

void drip(int connection, const std::string &reply, std::chrono::milliseconds interval)
{
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received <= 0) {
            ::close(connection);
            return;
        }
        request.append(buffer, std::size_t(received));
    }
    for (const char byte : reply) {
        if (::send(connection, &byte, 1, MSG_NOSIGNAL) != 1)
            break;
        std::this_thread::sleep_for(interval);
    }
    ::close(connection);
}

} // namespace

int main(int argc, char *argv[])
{
    std::chrono::milliseconds interval(2000);
    int argument = 1;
    if (argc == 4 && std::string_view(argv[1]) == "--interval") {
        interval = std::chrono::milliseconds(std::stoi(argv[2]));
        argument = 3;
    }
    if (argument + 1 != argc) {
        std::fprintf(stderr, "usage: drip-peer [--interval MS] FILE\n");
        return 2;
    }
    std::ifstream file(argv[argument], std::ios::binary);
    const std::string reply{std::istreambuf_iterator<char>(file), {}};
    if (!file) {
        std::perror(argv[argument]);
        return 1;
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("drip-peer");
        return 1;
    }
    std::printf("%u\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);
    while (true) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection >= 0)
            std::thread(drip, connection, reply, interval).detach();
    }
}
