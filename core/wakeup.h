#pragma once

#include <cstdint>

// A handle that a socket wait can watch beside its socket, so that another thread can end the
// wait at once: the window's thread ends an exchange that a Stop or the program's end makes
// pointless, whatever the peer does. Raised, it stays raised until cleared.
class Wakeup
{
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    // From any thread.
    void raise();
    // By the waiting thread, before it starts waiting for what a raise should end.
    void clear();
    // Until raised.
    void wait() const;

    // What a poll watches for readability: a descriptor, or a socket on Windows.
    std::intptr_t handle() const { return m_read; }

private:
    std::intptr_t m_read;
    std::intptr_t m_write;
};
