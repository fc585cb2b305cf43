#include "fakediscordend.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

using Clock = std::chrono::steady_clock;

struct FakeDiscordEnd::Impl
{
    HANDLE pipe = INVALID_HANDLE_VALUE;

    // Bytes waiting in the pipe, or none once the program closed its end.
    std::optional<DWORD> available()
    {
        DWORD count = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &count, nullptr))
            return std::nullopt;
        return count;
    }
};

FakeDiscordEnd::FakeDiscordEnd() : m_impl(std::make_unique<Impl>())
{
    m_impl->pipe = CreateNamedPipeW(L"\\\\.\\pipe\\discord-ipc-0", PIPE_ACCESS_DUPLEX,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536,
                                    65536, 0, nullptr);
    if (m_impl->pipe == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot make the pipe");
}

FakeDiscordEnd::~FakeDiscordEnd()
{
    if (m_impl->pipe != INVALID_HANDLE_VALUE)
        CloseHandle(m_impl->pipe);
}

bool FakeDiscordEnd::accept(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // Without a connection, peeking fails with ERROR_BAD_PIPE or ERROR_PIPE_LISTENING; the
    // pipe in wait mode would make ConnectNamedPipe wait with no limit.
    while (Clock::now() < deadline) {
        if (ConnectNamedPipe(m_impl->pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool FakeDiscordEnd::connectedWithin(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // Peeking fails with ERROR_BAD_PIPE or ERROR_PIPE_LISTENING until a client connects;
    // ConnectNamedPipe on a pipe in wait mode would wait for one with no limit.
    while (Clock::now() < deadline) {
        DWORD count = 0;
        if (PeekNamedPipe(m_impl->pipe, nullptr, 0, nullptr, &count, nullptr))
            return true;
        if (const DWORD error = GetLastError();
            error != ERROR_BAD_PIPE && error != ERROR_PIPE_LISTENING)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool FakeDiscordEnd::write(const std::string &bytes)
{
    DWORD written = 0;
    return WriteFile(m_impl->pipe, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

void FakeDiscordEnd::close()
{
    CloseHandle(m_impl->pipe);
    m_impl->pipe = INVALID_HANDLE_VALUE;
}

std::optional<std::string> FakeDiscordEnd::read(std::size_t size, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    std::string bytes;
    while (bytes.size() < size) {
        const std::optional<DWORD> count = m_impl->available();
        if (!count)
            return std::nullopt;
        if (*count == 0) {
            if (Clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const std::size_t had = bytes.size();
        bytes.resize(had + std::min<std::size_t>(*count, size - had));
        DWORD got = 0;
        if (!ReadFile(m_impl->pipe, bytes.data() + had, DWORD(bytes.size() - had), &got, nullptr))
            return std::nullopt;
        bytes.resize(had + got);
    }
    return bytes;
}

bool FakeDiscordEnd::closedByPeer(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (!m_impl->available())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
