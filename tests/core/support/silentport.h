#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <string>

// A port on 127.0.0.1 that never answers a connect, as a switched-off machine does: it listens
// with room for one waiting connection, and one that nobody accepts already takes it, so the
// system drops the first packet of every further connect and the connecting side hears nothing.
class SilentPort
{
public:
    SilentPort()
    {
#ifdef _WIN32
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            return;
#endif
        m_listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Length length = sizeof address;
        if (m_listener == kNone ||
            ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_filler = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (m_filler != kNone &&
            ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentPort()
    {
        closeSocket(m_filler);
        closeSocket(m_listener);
#ifdef _WIN32
        WSACleanup();
#endif
    }
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    // 0 when the port could not be made.
    std::uint16_t port() const
    {
        return m_port;
    }
    // The port as the settings hold it.
    std::string portText() const
    {
        return std::to_string(m_port);
    }

private:
#ifdef _WIN32
    using Socket = SOCKET;
    using Length = int;
    static constexpr Socket kNone = INVALID_SOCKET;
    static void closeSocket(Socket socket)
    {
        if (socket != kNone)
            ::closesocket(socket);
    }
#else
    using Socket = int;
    using Length = socklen_t;
    static constexpr Socket kNone = -1;
    static void closeSocket(Socket socket)
    {
        if (socket != kNone)
            ::close(socket);
    }
#endif

    Socket m_listener = kNone;
    Socket m_filler = kNone;
    std::uint16_t m_port = 0;
};
