#include "common/discordtransport.h"

#include "core/wakeup.h"
#include "win32/winsock.h"

#include <algorithm>

namespace {

using Clock = DiscordStream::Clock;

// A named pipe cannot be waited on beside the wakeup's socket, so a wait looks at the pipe this
// often and waits on the wakeup in between.
constexpr std::chrono::milliseconds kPipeLookInterval{10};

// Until the wakeup is raised, `until`, or at most `longest`.
void waitForWakeup(Clock::time_point until, std::chrono::milliseconds longest, const Wakeup &wakeup)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    WSAPOLLFD entry{};
    entry.fd = SOCKET(wakeup.handle());
    entry.events = POLLRDNORM;
    WSAPoll(&entry, 1, int(std::clamp<long long>(left.count(), 0, longest.count())));
}

bool raised(const Wakeup &wakeup)
{
    WSAPOLLFD entry{};
    entry.fd = SOCKET(wakeup.handle());
    entry.events = POLLRDNORM;
    return WSAPoll(&entry, 1, 0) > 0;
}

class NamedPipeStream final : public DiscordStream
{
public:
    explicit NamedPipeStream(HANDLE pipe) : m_pipe(pipe) {}
    ~NamedPipeStream() override { CloseHandle(m_pipe); }

    bool write(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!WriteFile(m_pipe, bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
                written == 0)
                return false;
            bytes.remove_prefix(written);
        }
        return true;
    }

    DiscordRead read() override
    {
        DiscordRead read;
        for (;;) {
            // A pipe whose server closed still gives what it wrote before: the end comes after.
            DWORD available = 0;
            if (!PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &available, nullptr)) {
                read.ended = true;
                return read;
            }
            if (available == 0)
                return read;
            const std::size_t had = read.bytes.size();
            read.bytes.resize(had + available);
            DWORD got = 0;
            const bool readAll =
                ReadFile(m_pipe, read.bytes.data() + had, available, &got, nullptr);
            read.bytes.resize(had + got);
            if (!readAll) {
                read.ended = true;
                return read;
            }
        }
    }

    void wait(Clock::time_point until, const Wakeup &wakeup) override
    {
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0 ||
                raised(wakeup) || Clock::now() >= until)
                return;
            waitForWakeup(until, kPipeLookInterval, wakeup);
        }
    }

private:
    HANDLE m_pipe;
};

class NamedPipeTransport final : public DiscordTransport
{
public:
    std::unique_ptr<DiscordStream> connect() override
    {
        for (wchar_t number = L'0'; number <= L'9'; ++number) {
            const std::wstring name = std::wstring(L"\\\\.\\pipe\\discord-ipc-") + number;
            const HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
            if (pipe != INVALID_HANDLE_VALUE)
                return std::make_unique<NamedPipeStream>(pipe);
        }
        return nullptr;
    }

    void idle(Clock::time_point until, const Wakeup &wakeup) override
    {
        waitForWakeup(until, std::chrono::hours(1), wakeup);
    }
};

} // namespace

std::unique_ptr<DiscordTransport> systemDiscordTransport()
{
    return std::make_unique<NamedPipeTransport>();
}

long thisProcessId()
{
    return long(GetCurrentProcessId());
}
