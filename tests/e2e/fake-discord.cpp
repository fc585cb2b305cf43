// Discord's local IPC as the end-to-end cases need it: listens on a Unix socket, checks each
// client's handshake, answers it with READY (or refuses the id), pings once and checks the pong,
// and keeps every frame it is sent, one line each, with the moment it arrived:
//   CONNECT | HANDSHAKE <json> | FRAME <unix ms> <json> | PONG ok|bad | CLOSED | BAD <why>
//
// Usage: fake-discord SOCKET RECORD [--refuse CODE]
// Prints "listening" once clients can connect; ends on SIGTERM, removing the socket.
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t ending = 0;

std::string frame(std::uint32_t opcode, const std::string &payload)
{
    std::string bytes;
    for (const std::uint32_t value : {opcode, std::uint32_t(payload.size())}) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(char((value >> shift) & 0xff));
    }
    return bytes + payload;
}

bool sendAll(int socket, const std::string &bytes)
{
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// Reads exactly `size` bytes; none at the end of the connection, or on SIGTERM.
std::optional<std::string> readExactly(int socket, std::size_t size)
{
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        pollfd entry{socket, POLLIN, 0};
        if (::poll(&entry, 1, 200) <= 0) {
            if (ending)
                return std::nullopt;
            continue;
        }
        const ssize_t read = ::recv(socket, bytes.data() + got, size - got, 0);
        if (read <= 0)
            return std::nullopt;
        got += std::size_t(read);
    }
    return bytes;
}

struct Frame
{
    std::uint32_t opcode;
    std::string payload;
};

std::optional<Frame> readFrame(int socket)
{
    const auto header = readExactly(socket, 8);
    if (!header)
        return std::nullopt;
    const auto word = [&](int at) {
        std::uint32_t value = 0;
        for (int index = 3; index >= 0; --index)
            value = (value << 8) | static_cast<unsigned char>((*header)[at + index]);
        return value;
    };
    if (word(4) > 65536)
        return std::nullopt;
    const auto payload = readExactly(socket, word(4));
    if (!payload)
        return std::nullopt;
    return Frame{word(0), *payload};
}

long long unixMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// `refusal`: the close code for every handshake, 0 to take them.
void serve(int client, std::ofstream &record, int refusal)
{
    record << "CONNECT" << std::endl;
    const auto handshake = readFrame(client);
    if (!handshake) {
        record << "CLOSED" << std::endl;
        return;
    }
    const auto json = nlohmann::json::parse(handshake->payload, nullptr, false);
    record << "HANDSHAKE " << handshake->payload << std::endl;
    if (handshake->opcode != 0 || !json.is_object() || json.value("v", 0) != 1 ||
        !json.contains("client_id") || !json["client_id"].is_string()) {
        record << "BAD handshake" << std::endl;
        return;
    }
    if (refusal != 0) {
        // As Discord does: why, and the end at once, so that both reach the client together.
        sendAll(client, frame(2, R"({"code":)" + std::to_string(refusal) +
                                     R"(,"message":"Invalid Client ID"})"));
        record << "CLOSED" << std::endl;
        return;
    }
    sendAll(client, frame(1, R"({"cmd":"DISPATCH","data":{"v":1,"config":{},"user":{"id":"1",)"
                             R"("username":"fake"}},"evt":"READY","nonce":null})"));
    const std::string ping = R"({"ping":)" + std::to_string(unixMs()) + "}";
    sendAll(client, frame(3, ping));
    while (const auto received = readFrame(client)) {
        if (received->opcode == 4) {
            record << "PONG " << (received->payload == ping ? "ok" : "bad") << std::endl;
            continue;
        }
        record << "FRAME " << unixMs() << ' ' << received->payload << std::endl;
        const auto command = nlohmann::json::parse(received->payload, nullptr, false);
        if (received->opcode != 1 || !command.is_object()) {
            record << "BAD frame" << std::endl;
            continue;
        }
        nlohmann::json answer = {{"cmd", command.value("cmd", "")},
                                 {"data", nullptr},
                                 {"evt", nullptr},
                                 {"nonce", command.value("nonce", "")}};
        sendAll(client, frame(1, answer.dump()));
    }
    record << "CLOSED" << std::endl;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--refuse") == 0)) {
        std::cerr << "usage: fake-discord SOCKET RECORD [--refuse CODE]\n";
        return 2;
    }
    const std::string path = argv[1];
    std::ofstream record(argv[2], std::ios::app);
    const int refusal = argc == 5 ? std::stoi(argv[4]) : 0;
    std::signal(SIGTERM, [](int) { ending = 1; });
    std::signal(SIGINT, [](int) { ending = 1; });

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener < 0 || path.size() >= sizeof address.sun_path) {
        std::cerr << "fake-discord: cannot listen on " << path << "\n";
        return 1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        std::cerr << "fake-discord: cannot listen on " << path << ": " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    std::cout << "listening" << std::endl;
    while (!ending) {
        pollfd entry{listener, POLLIN, 0};
        if (::poll(&entry, 1, 200) <= 0)
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        serve(client, record, refusal);
        ::close(client);
    }
    ::unlink(path.c_str());
    return 0;
}
