#pragma once

#include "testsocket.h"

#include <cstdint>
#include <string>

// A port bound on loopback without listening: connecting to it is refused, and nobody else can
// take it while the socket lives.
class RefusingPort
{
public:
    std::uint16_t port() const { return m_socket.port(); }
    // The port as the settings hold it.
    std::string portText() const { return std::to_string(port()); }

private:
    TestSocket m_socket = TestSocket::boundToLoopback();
};
