#include "core/wakeup.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

Wakeup::Wakeup()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("Cannot make a pipe to wake the exchange");
    m_read = ends[0];
    m_write = ends[1];
}

Wakeup::~Wakeup()
{
    ::close(int(m_read));
    ::close(int(m_write));
}

void Wakeup::raise()
{
    const char byte = 1;
    // A full pipe is raised already.
    [[maybe_unused]] const ssize_t written = ::write(int(m_write), &byte, 1);
}

void Wakeup::clear()
{
    char bytes[64];
    while (::read(int(m_read), bytes, sizeof bytes) > 0) {
    }
}

void Wakeup::wait() const
{
    pollfd entry{int(m_read), POLLIN, 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}
