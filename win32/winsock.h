#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

// Winsock is started once, before its first use, and stays up for the life of the process.
inline bool winsockStarted()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
