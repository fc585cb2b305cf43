// quillcast.exe as other Windows programs and Windows itself see it: its window found from
// another process, its title read with GetWindowTextW, its buttons pressed by message, its
// settings in the registry, the session's end from wineboot, and its request on the wire to
// the Windows stand-in for XBMC (fake-xbmc.exe).
//
// Usage: test_program QUILLCAST_EXE FAKE_XBMC_EXE [doctest options]
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest.h>

#include <shellapi.h>
#include <windows.h>
#include <winsock2.h>

#include "fakediscordend.h"
#include "silentport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace doctest {
// Texts of windows in failure reports, as UTF-8.
template <> struct StringMaker<std::wstring>
{
    // UTF-8 needs at most three bytes for each UTF-16 unit (a surrogate pair is two units and
    // takes four bytes), so the first buffer is large enough and is then cut to what was written.
    // An empty text converts to 0 bytes and shows as two quotes. The returned String copies the
    // characters before the temporary they come from is gone.
    static String convert(const std::wstring &text)
    {
        std::string utf8(text.size() * 3, '\0');
        utf8.resize(size_t(WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()),
                                               utf8.data(), int(utf8.size()), nullptr, nullptr)));
        return ("\"" + utf8 + "\"").c_str();
    }
};
} // namespace doctest

namespace {

// The two programs that the cases start, set by main() from its first two arguments before any
// case runs.
std::wstring g_quillcast;
std::wstring g_fakeXbmc;

// The controls of quillcast.exe's window, by their numbers.
enum Control : int
{
    // The numbers run on from here, HostEdit being 102 and CreditLabel 106, so the order of the
    // names matters as much as the first value: they have to agree with the numbers of the
    // controls in quillcast.exe.
    StartStopButton = 101,
    HostEdit,
    PortEdit,
    HideButton,
    AboutButton,
    CreditLabel,
};

// Below HKEY_CURRENT_USER. This is the key that quillcast.exe itself uses, and FirstRun deletes
// the whole of it, so a run of the tests clears the settings stored for the user who runs them.
const wchar_t *const kSettingsKey = L"Software\\quillcast";

// A Linux path as Wine's drive Z: shows it.
std::wstring windowsPath(const char *path)
{
    // Widened one char at a time, which suits paths in ASCII. /tmp/a.exe becomes Z:\tmp\a.exe; a
    // path with no slash in front gets no drive and only has its slashes turned round.
    std::wstring windows(path, path + std::strlen(path));
    if (!windows.empty() && windows[0] == L'/')
        windows = L"Z:" + windows;
    for (wchar_t &c : windows)
        if (c == L'/')
            c = L'\\';
    return windows;
}

// Runs `condition` every 50 ms until it holds, for at most 20 s.
bool eventually(const std::function<bool()> &condition)
{
    // The condition is tried at least once, and the clock is looked at only after a failed try, so
    // a slow condition can run past the limit. Many callers let the condition store what it found
    // in a variable of theirs: after a return of true, that variable holds the result of the
    // successful try.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// `condition` holds all through `duration`, checked every 50 ms.
bool holdsFor(std::chrono::milliseconds duration, const std::function<bool()> &condition)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (!condition())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One more check at the very end, so a change during the last sleep is noticed, and a duration
    // of zero still checks once.
    return condition();
}

// Opens the file anew on each call, which makes it fit for polling a file that another program is
// still writing. A file that does not exist reads as empty, so callers can wait for a text without
// first asking whether the file is there. Binary mode keeps CR LF as it was written.
std::string readFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the file is flushed and closed by the time the function returns,
// and another program can read the new bytes from then on.
void writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A folder of the test's own, gone with it.
struct TemporaryFolder
{
    std::filesystem::path path;

    TemporaryFolder()
    {
        // The process id and the tick count keep the folders of different runs apart.
        path = std::filesystem::temp_directory_path() /
               ("quillcast-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount64()));
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder()
    {
        // The overload with an error code does not throw, as a destructor must not. What cannot be
        // deleted stays behind, such as a file that a program still holds open; owners therefore
        // end their programs before the folder goes.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A program started by the test, ended by it unless it ends first.
class Process
{
public:
    Process(const std::wstring &program, const std::vector<std::wstring> &arguments,
            const std::optional<std::filesystem::path> &output = std::nullopt)
    {
        // Each argument is put between quotes as it stands, so it may hold spaces but must not
        // contain a quote or end in a backslash. The quotes also keep an argument such as "hide "
        // whole, trailing space included, which the case about words that are not hide relies on.
        std::wstring commandLine = L"\"" + program + L"\"";
        for (const std::wstring &argument : arguments)
            commandLine += L" \"" + argument + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        HANDLE outputFile = INVALID_HANDLE_VALUE;
        if (output) {
            // A child can write to the file only if the handle is inheritable and CreateProcessW
            // is told to pass handles on, which it is just when there is an output.
            // FILE_SHARE_READ lets the test read the file while the program is still writing to
            // it.
            SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
            outputFile = CreateFileW(output->c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            REQUIRE(outputFile != INVALID_HANDLE_VALUE);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = outputFile;
            // Standard output and standard error share one file, so a case that compares the whole
            // file also proves that nothing was written to the other stream.
            startup.hStdError = outputFile;
        }
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into the command line, so it gets the string's own buffer. With
        // no separate program name, the first quoted word names the program, and a bare name such
        // as wineboot.exe is looked up along the system's search path.
        const BOOL started =
            CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, output.has_value(), 0,
                           nullptr, nullptr, &startup, &process);
        // Closed before the REQUIRE below, which throws when the program did not start. The child
        // has a handle of its own by then.
        if (outputFile != INVALID_HANDLE_VALUE)
            CloseHandle(outputFile);
        REQUIRE_MESSAGE(started, "cannot start ", std::string(program.begin(), program.end()));
        CloseHandle(process.hThread);
        m_process = process.hProcess;
        m_id = process.dwProcessId;
    }
    ~Process()
    {
        // A program still running is killed: it saves nothing and takes back nothing. Cases that
        // look at what is saved on the way out therefore close the program first. The wait lets
        // its files be released before the folder that holds them is removed.
        if (running()) {
            TerminateProcess(m_process, 1);
            WaitForSingleObject(m_process, 10000);
        }
        CloseHandle(m_process);
    }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    DWORD id() const { return m_id; }
    // A wait of zero only asks: the handle is signalled once the process has ended.
    bool running() const { return WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }
    std::optional<DWORD> exitCode() const
    {
        // Nothing is returned while the program runs, so the code that Windows reports for a
        // running process is never taken for its exit status. A comparison such as exitCode() ==
        // 0u is then simply false.
        DWORD code = 0;
        if (running() || !GetExitCodeProcess(m_process, &code))
            return std::nullopt;
        return code;
    }

private:
    HANDLE m_process = nullptr;
    DWORD m_id = 0;
};

// The top-level window of class `windowClass` that belongs to `process`, if there is one.
HWND windowOf(const Process &process, const wchar_t *windowClass)
{
    // EnumWindows hands its callback a single number, so the question and its answer travel
    // together behind one pointer. Returning FALSE stops at the first match. The owner has to be
    // compared as well as the class, because a class such as that of message boxes is shared by
    // many programs. Hidden windows are enumerated too, which is how a program started with hide
    // is found.
    struct Search
    {
        DWORD process;
        const wchar_t *windowClass;
        HWND found;
    } search{process.id(), windowClass, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto &search = *reinterpret_cast<Search *>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[64];
            GetClassNameW(window, className, 64);
            if (owner == search.process && std::wstring(className) == search.windowClass) {
                search.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The title as any other program reads it: from another process, GetWindowTextW asks no
// message of the window's owner.
std::wstring titleOf(HWND window)
{
    // Room for 511 characters and the final zero; a longer title is cut. A window that is gone
    // gives a length of 0 and so an empty text, with no failure.
    wchar_t title[512];
    const int length = GetWindowTextW(window, title, 512);
    return std::wstring(title, size_t(length));
}

// Sends `message` to `window` as another program would, and waits up to 10 s for its answer. A
// window that is missing or does not answer fails the case, rather than reading as empty: under
// load a starting program may look hung for a moment, so this waits all the same.
DWORD_PTR sendAndWait(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    REQUIRE_MESSAGE(window, "no window to send message " << message << " to");
    DWORD_PTR result = 0;
    // Two results to keep apart: the return value says whether an answer came at all, and `result`
    // holds the answer, for which 0 is perfectly good.
    const LRESULT answered =
        SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 10000, &result);
    REQUIRE_MESSAGE(answered != 0, "the window did not answer message "
                                       << message << " within 10 s (error " << GetLastError()
                                       << ")");
    return result;
}

// REQUIRE throws when the control is missing, so callers never get a null handle and can pass the
// result straight on.
HWND controlOf(HWND window, Control control)
{
    const HWND found = GetDlgItem(window, control);
    REQUIRE_MESSAGE(found, "the window has no control " << int(control));
    return found;
}

// The text of a control of another process, which Windows carries across for WM_GETTEXT.
std::wstring controlText(HWND window, Control control)
{
    // The 512 given with the message counts the final zero; the length that comes back does not.
    wchar_t text[512] = {};
    const DWORD_PTR length = sendAndWait(controlOf(window, control), WM_GETTEXT, 512, LPARAM(text));
    return std::wstring(text, size_t(length));
}

void setControlText(HWND window, Control control, const wchar_t *text)
{
    sendAndWait(controlOf(window, control), WM_SETTEXT, 0, LPARAM(text));
}

// What a click on the button tells its window.
void click(HWND window, Control button)
{
    // Returns once the window's handler has run, so the effect can be checked on the next line
    // without polling. That rules it out for a button whose handler opens a modal box: the call
    // would wait for the box to be answered. The case for the About box posts the same message
    // instead.
    sendAndWait(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                LPARAM(controlOf(window, button)));
}

bool enabled(HWND window, Control control)
{
    return IsWindowEnabled(controlOf(window, control)) != FALSE;
}

// The settings as another program finds them in the registry.
struct StoredValue
{
    DWORD type = REG_NONE;
    std::wstring text;

    // Compares type and text, so the right text stored under another type is still a difference.
    // An absent value is an empty optional and equals no StoredValue.
    bool operator==(const StoredValue &) const = default;
};

std::optional<StoredValue> storedValue(const wchar_t *name)
{
    StoredValue value;
    wchar_t data[512];
    DWORD size = sizeof data;
    // `size` goes in as the bytes of the buffer and comes back as the bytes of the data. Any type
    // is accepted and environment variables are not expanded, so the value is seen as it was
    // stored. For a number, `text` is just its raw bytes, and only the type is worth looking at. A
    // value of more than 1024 bytes reads as absent.
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                     data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.text.assign(data, size / sizeof(wchar_t));
    // A stored string counts its final zero, which has to go before the text can equal a literal.
    if (!value.text.empty() && value.text.back() == L'\0')
        value.text.pop_back();
    return value;
}

void storeValue(const wchar_t *name, DWORD type, const void *data, DWORD size)
{
    HKEY key = nullptr;
    // Creates the key if need be: FirstRun has just deleted it. This is a REQUIRE, while the write
    // below is a CHECK, so that a failed write still reaches the line that closes the key.
    REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) == ERROR_SUCCESS);
    CHECK(RegSetValueExW(key, name, 0, type, static_cast<const BYTE *>(data), size) ==
          ERROR_SUCCESS);
    RegCloseKey(key);
}

void storeString(const wchar_t *name, const std::wstring &text)
{
    // The size is in bytes and includes the final zero: "80" is stored as (2 + 1) * 2 = 6 bytes.
    storeValue(name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
}

void storeNumber(const wchar_t *name, DWORD number)
{
    storeValue(name, REG_DWORD, &number, sizeof number);
}

// Every case starts as a first run: no settings stored.
struct FirstRun
{
    // The result is ignored, since the key may not exist. Cases declare this before their
    // Quillcast, so it is destroyed after it: the other way round, a program still running could
    // write its settings again after they were deleted.
    FirstRun() { RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey); }
    ~FirstRun() { RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey); }
};

// quillcast.exe, started with `arguments`, once its window exists.
struct Quillcast
{
    Process process;
    HWND window = nullptr;

    explicit Quillcast(const std::vector<std::wstring> &arguments = {},
                       const std::optional<std::filesystem::path> &output = std::nullopt)
        : process(g_quillcast, arguments, output)
    {
        // The window exists before it is shown, and with hide it stays unshown, so this waits for
        // existence alone. When none comes, REQUIRE throws out of the constructor; the process
        // member is complete by then, and its destructor ends the program.
        REQUIRE_MESSAGE(eventually([this] {
                            window = windowOf(process, L"Quillcast");
                            return window != nullptr;
                        }),
                        "quillcast.exe's window does not appear");
    }

    // Shown, which it is once the settings are loaded.
    void waitUntilShown()
    {
        REQUIRE_MESSAGE(eventually([this] { return IsWindowVisible(window) != FALSE; }),
                        "quillcast.exe's window is not shown");
    }

    // Closes the window as the close box does, and waits for the program to end.
    void close()
    {
        // Posted, since the window is destroyed in the course of this message, and no answer
        // should be waited for from a window that is going away. The status is checked as well, so
        // a crash while closing does not pass for an end.
        PostMessageW(window, WM_CLOSE, 0, 0);
        REQUIRE_MESSAGE(eventually([this] { return !process.running(); }),
                        "quillcast.exe does not end when its window is closed");
        CHECK(process.exitCode() == 0u);
    }
};

// fake-xbmc.exe on a free port of 127.0.0.1, recording every request it receives.
struct FakeXbmc
{
    // The first member, because the two paths below are built from it, and because members are
    // destroyed in reverse: the process has ended before its folder is removed.
    TemporaryFolder folder;
    std::filesystem::path requests = folder.path / "requests";
    std::filesystem::path reply = folder.path / "reply";
    std::optional<Process> process;
    std::wstring port;

    // With `page`, serves it instead of its song; read afresh for every request.
    explicit FakeXbmc(std::optional<std::string> page = std::nullopt, bool window = true)
    {
        // Port 0 asks for a free port. The test learns the number from the program's output, which
        // is why that goes to a file.
        std::vector<std::wstring> arguments{L"--port", L"0", L"--record", requests.wstring()};
        if (page) {
            writeFile(reply, *page);
            arguments.insert(arguments.end(), {L"--reply", reply.wstring()});
        }
        if (!window)
            arguments.push_back(L"--no-window");
        const std::filesystem::path output = folder.path / "output";
        process.emplace(g_fakeXbmc, arguments, output);
        std::string announced;
        // Waits for the end of the line and not just for text, so a number caught half written is
        // not taken for the port.
        REQUIRE_MESSAGE(eventually([&] {
                            announced = readFile(output);
                            return announced.find('\n') != std::string::npos;
                        }),
                        "fake-xbmc.exe announces no port");
        // Cut at CR or LF, whichever comes first, which leaves the bare digits, ready to be stored
        // as the Port setting.
        announced.resize(announced.find_first_of("\r\n"));
        port.assign(announced.begin(), announced.end());
    }

    // The requests as one text, one after another. Empty means that none has come.
    std::string received() const { return readFile(requests); }
};

// What the title reads while fake-xbmc.exe serves its own song, that is, when it was given no
// page.
const std::wstring kSong = L"Nina Simone - Sinnerman";

// A Kodi whose web server answers every request with its song one byte at a time, `interval`
// apart, from a thread of its own on a free port of 127.0.0.1.
class DripPeer
{
public:
    explicit DripPeer(std::chrono::milliseconds interval) : m_interval(interval)
    {
        // The address is left with port 0, so the system picks one, and getsockname() reads back
        // which. The thread starts last: by then the socket listens, and whatever serve() uses is
        // set. A connection that comes in before the thread reaches accept() waits in the queue.
        WSADATA data;
        REQUIRE(WSAStartup(MAKEWORD(2, 2), &data) == 0);
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        REQUIRE(m_listener != INVALID_SOCKET);
        REQUIRE(bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        REQUIRE(listen(m_listener, 8) == 0);
        REQUIRE(getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        port = std::to_wstring(ntohs(address.sin_port));
        m_thread = std::thread([this] { serve(); });
    }
    ~DripPeer()
    {
        // The order matters. The flag stops serve() between two bytes, and closing the listener
        // makes a waiting accept() return. Only then can the thread be joined, which still waits
        // for a sleep under way, as much as one interval.
        m_ending = true;
        closesocket(m_listener);
        m_thread.join();
        WSACleanup();
    }

    // There is no Content-Length, so the client knows that the reply is complete only when the
    // connection closes. The reply is 201 bytes long: at 15 ms a byte it takes about 3 s, at 2000
    // ms more than six minutes, which for a test is without end.
    static constexpr std::string_view kReply =
        "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n"
        R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Artist":"Band","MusicPlayer.Title":)"
        R"("Song"}},{"id":2,"jsonrpc":"2.0","result":{"Player.Paused":false}}])";

    std::wstring port;
    // Written by the serving thread and read by the test's, hence atomic. The cases use them to
    // learn how far a cycle of the program has got.
    std::atomic<int> connections = 0;
    std::atomic<int> bytesSent = 0;

private:
    void serve()
    {
        while (!m_ending) {
            // One client at a time: while a reply drips, another connection waits in the
            // listener's queue. An invalid socket means that the destructor has closed the
            // listener.
            const SOCKET client = accept(m_listener, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                return;
            ++connections;
            std::string request;
            char buffer[4096];
            // Reads up to the blank line that ends the request's headers. A client that closes or
            // fails before that ends the loop as well, and the first send() below then finds out
            // whether it is still there.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int received = recv(client, buffer, sizeof buffer, 0);
                if (received <= 0)
                    break;
                request.append(buffer, size_t(received));
            }
            for (const char byte : kReply) {
                // A client that has given up makes send() fail, which ends this reply and goes
                // back to accept(), so the program's next cycle is served afresh.
                if (m_ending || send(client, &byte, 1, 0) != 1)
                    break;
                ++bytesSent;
                std::this_thread::sleep_for(m_interval);
            }
            closesocket(client);
        }
    }

    std::chrono::milliseconds m_interval;
    SOCKET m_listener = INVALID_SOCKET;
    std::atomic<bool> m_ending = false;
    std::thread m_thread;
};

// For `duration`, asks the window every 50 ms whether it responds, as Windows does before it
// calls a window hung: WM_NULL, sent from this process. The longest wait for an answer, or none
// when one did not come within `limit`.
std::optional<std::chrono::milliseconds>
longestAnswer(HWND window, std::chrono::milliseconds duration, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds longest(0);
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        const auto asked = Clock::now();
        DWORD_PTR result = 0;
        // The call returns 0 both when the limit passes and when Windows already counts the window
        // as hung; either way there is no longest time to report.
        if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, UINT(limit.count()),
                                 &result))
            return std::nullopt;
        // Rounded up, so an answer that took 0.2 ms counts as 1 ms and the reported figure is
        // never below the real wait.
        longest =
            std::max(longest, std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - asked));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return longest;
}

// How many test cases the filters of the command line selected. doctest runs none and passes
// when they select nothing, as they would once a case they name is renamed.
struct SelectedCases : doctest::IReporter
{
    // Static, since doctest creates the listener itself and main() has no object to ask. It stays
    // 0 if no run ever ends.
    static inline unsigned count = 0;

    explicit SelectedCases(const doctest::ContextOptions &) {}
    void test_run_end(const doctest::TestRunStats &stats) override
    {
        count = stats.numTestCasesPassingFilters;
    }
    void report_query(const doctest::QueryData &) override {}
    void test_run_start() override {}
    void test_case_start(const doctest::TestCaseData &) override {}
    void test_case_reenter(const doctest::TestCaseData &) override {}
    void test_case_end(const doctest::CurrentTestCaseStats &) override {}
    void test_case_exception(const doctest::TestCaseException &) override {}
    void subcase_start(const doctest::SubcaseSignature &) override {}
    void subcase_end() override {}
    void log_assert(const doctest::AssertData &) override {}
    void log_message(const doctest::MessageData &) override {}
    void test_case_skipped(const doctest::TestCaseData &) override {}
};
// A listener is told of the run in addition to the chosen reporter, so the count is taken whatever
// the command line says about output.
REGISTER_LISTENER("selected cases", 1, SelectedCases);

} // namespace

TEST_CASE("First run: localhost and 80 in the locked boxes, running, and both saved on close")
{
    const FirstRun firstRun;
    Quillcast quillcast;
    quillcast.waitUntilShown();
    CHECK(titleOf(quillcast.window) == L"Quillcast");
    CHECK(controlText(quillcast.window, HostEdit) == L"localhost");
    CHECK(controlText(quillcast.window, PortEdit) == L"80");
    CHECK_FALSE(enabled(quillcast.window, HostEdit));
    CHECK_FALSE(enabled(quillcast.window, PortEdit));
    CHECK(controlText(quillcast.window, StartStopButton) == L"Stop");
    CHECK((GetWindowLongPtrW(quillcast.window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
    // The defaults are shown but not stored. The first write comes with the close below.
    CHECK_FALSE(storedValue(L"Host").has_value());

    quillcast.close();
    CHECK(storedValue(L"Host") == StoredValue{REG_SZ, L"localhost"});
    CHECK(storedValue(L"Port") == StoredValue{REG_SZ, L"80"});
}

TEST_CASE("Stored settings fill the boxes; a missing one takes its default")
{
    struct Case
    {
        std::string what;
        std::optional<std::wstring> host, port;
        std::wstring shownHost, shownPort;
    };
    // The second row separates empty from absent: an empty stored host is shown and saved as
    // empty, while only a value that does not exist takes its default.
    const Case cases[] = {
        {"host only", L"mediabox", std::nullopt, L"mediabox", L"80"},
        {"an empty host", L"", L"8080", L"", L"8080"},
        {"letters beyond ASCII", L"Z\u00f6e:p\u00e4ss@mediabox", L"8080",
         L"Z\u00f6e:p\u00e4ss@mediabox", L"8080"},
    };
    for (const Case &c : cases) {
        CAPTURE(c.what);
        // Inside the loop, so that each row starts with an empty store and the first row's missing
        // port is not filled by the row before.
        const FirstRun firstRun;
        if (c.host)
            storeString(L"Host", *c.host);
        if (c.port)
            storeString(L"Port", *c.port);
        Quillcast quillcast;
        quillcast.waitUntilShown();
        CHECK(controlText(quillcast.window, HostEdit) == c.shownHost);
        CHECK(controlText(quillcast.window, PortEdit) == c.shownPort);
        quillcast.close();
        CHECK(storedValue(L"Host") == StoredValue{REG_SZ, c.shownHost});
        CHECK(storedValue(L"Port") == StoredValue{REG_SZ, c.shownPort});
    }
}

TEST_CASE("A port stored as a number: the error box names it, and OK carries on with 80")
{
    const FirstRun firstRun;
    storeString(L"Host", L"mediabox");
    storeNumber(L"Port", 8080);
    // Started as a plain Process: the constructor of Quillcast waits for the main window, which
    // does not come until the error box has been answered.
    Process quillcast(g_quillcast, {});
    HWND box = nullptr;
    std::wstring message;
    // Found once its text is in place: the box gets it only after it exists.
    REQUIRE_MESSAGE(eventually([&] {
                        // Message boxes have the class #32770, and their text is the control
                        // numbered 0xFFFF. While there is no box yet, `text` stays all zeros and
                        // the message empty, so the search goes on.
                        box = windowOf(quillcast, L"#32770");
                        wchar_t text[256] = {};
                        GetDlgItemTextW(box, 0xFFFF, text, 256);
                        message = text;
                        return box != nullptr && !message.empty();
                    }),
                    "no error box");
    CHECK(titleOf(box) == L"quillcast.exe");
    CHECK(message == L"Invalid registry data type: \"Port\"");
    // Posted and not sent, because answering the box destroys it.
    PostMessageW(box, WM_COMMAND, IDOK, 0);

    HWND window = nullptr;
    REQUIRE(eventually([&] {
        window = windowOf(quillcast, L"Quillcast");
        return window != nullptr && IsWindowVisible(window);
    }));
    CHECK(controlText(window, HostEdit) == L"mediabox");
    CHECK(controlText(window, PortEdit) == L"80");
    PostMessageW(window, WM_CLOSE, 0, 0);
    REQUIRE(eventually([&] { return !quillcast.running(); }));
    // Closing stores the port as text in place of the number, so the next start meets no fault.
    CHECK(storedValue(L"Port") == StoredValue{REG_SZ, L"80"});
}

TEST_CASE("Start/Stop unlocks the boxes and stops polling; again, it locks them and polls")
{
    const FirstRun firstRun;
    Quillcast quillcast;
    quillcast.waitUntilShown();
    click(quillcast.window, StartStopButton);
    CHECK(controlText(quillcast.window, StartStopButton) == L"Start");
    CHECK(enabled(quillcast.window, HostEdit));
    CHECK(enabled(quillcast.window, PortEdit));

    // Texts edited while stopped are saved on close, though never used for a request.
    setControlText(quillcast.window, HostEdit, L"user:secret@mediabox");
    setControlText(quillcast.window, PortEdit, L"8081");
    click(quillcast.window, StartStopButton);
    CHECK(controlText(quillcast.window, StartStopButton) == L"Stop");
    CHECK_FALSE(enabled(quillcast.window, HostEdit));
    CHECK_FALSE(enabled(quillcast.window, PortEdit));
    // The program polls again, but with no XBMC window open the title keeps its resting text.
    CHECK(titleOf(quillcast.window) == L"Quillcast");
    quillcast.close();
    CHECK(storedValue(L"Host") == StoredValue{REG_SZ, L"user:secret@mediabox"});
    CHECK(storedValue(L"Port") == StoredValue{REG_SZ, L"8081"});
}

TEST_CASE("The session's end saves the edited texts and ends the program")
{
    const FirstRun firstRun;
    Quillcast quillcast;
    quillcast.waitUntilShown();
    click(quillcast.window, StartStopButton);
    setControlText(quillcast.window, HostEdit, L"kodi-box");
    setControlText(quillcast.window, PortEdit, L"8082");
    // The session ends as at logoff: every top-level window is asked, then told.
    Process sessionEnd(L"wineboot.exe", {L"--end-session"});
    // Waits for the program and not for wineboot.exe, whose own end does not matter here: its
    // destructor takes care of it if it still runs.
    REQUIRE(eventually([&] { return !quillcast.process.running(); }));
    CHECK(storedValue(L"Host") == StoredValue{REG_SZ, L"kodi-box"});
    CHECK(storedValue(L"Port") == StoredValue{REG_SZ, L"8082"});
}

TEST_CASE("XBMC playing: the title becomes the song, with the exact request on the wire")
{
    const FirstRun firstRun;
    FakeXbmc xbmc;
    storeString(L"Port", xbmc.port);
    Quillcast quillcast;
    CHECK(eventually([&] { return titleOf(quillcast.window) == kSong; }));

    // Closed before the record is read, so that no further request is being added to it during the
    // comparison.
    quillcast.close();

    // Every request received, one after another: each of them these bytes.
    const std::string port(xbmc.port.begin(), xbmc.port.end());
    const std::string expected = "GET /xbmcCmds/xbmcHttp?command=getcurrentlyplaying HTTP/1.0\r\n"
                                 "Host: localhost:" +
                                 port +
                                 "\r\n"
                                 "Keep-Alive: 300\r\n"
                                 "Connection: keep-alive\r\n"
                                 "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"
                                 "\r\n";
    const std::string received = xbmc.received();
    REQUIRE(received.size() >= expected.size());
    // The number of polls depends on timing, so the expected text is repeated until it is at least
    // as long as the record. Two requests are compared with exactly two copies. A request that
    // differs by a byte, or one that is cut short, makes the two texts unequal.
    std::string copies;
    while (copies.size() < received.size())
        copies += expected;
    CHECK(received == copies);
}

TEST_CASE("The title as other programs read it, for captions that need care")
{
    struct Case
    {
        std::string what;
        std::string page;
        std::wstring title;
    };
    // Each title differs from the one before it, and the first from the program's resting title,
    // so no row can pass on a title left over from the last. The 39 carries the page past its zero
    // byte: 15 + 1 + 7 + 1 + 14 + 1. The last page names a path that ends in a backslash, which
    // leaves no file name to show.
    const Case cases[] = {
        {"UTF-8 beyond ASCII", "<li>Artist:Bj\xc3\xb6rk\n<li>Title:J\xc3\xb3ga\n",
         L"Bj\u00f6rk - J\u00f3ga"},
        {"a character beyond the first plane", "<li>Title:\xf0\x9f\x8e\xb5 Song\n",
         L"\U0001F3B5 Song"},
        {"invalid UTF-8: one ? per bad sequence", "<li>Title:Caf\xe9 \xff\xfe au lait\n",
         L"Caf? ?? au lait"},
        {"a zero byte ends the title",
         std::string("<li>Artist:Band\0 hidden\n<li>Title:Song\n", 39), L"Band"},
        {"an empty caption", "<li>Filename:C:\\Music\\\n", L""},
    };
    const FirstRun firstRun;
    FakeXbmc xbmc(cases[0].page);
    storeString(L"Port", xbmc.port);
    Quillcast quillcast;
    for (const Case &c : cases) {
        CAPTURE(c.what);
        // The program keeps running from row to row. Only the page changes, and a later poll picks
        // it up.
        writeFile(xbmc.reply, c.page);
        CHECK(eventually([&] { return titleOf(quillcast.window) == c.title; }));
    }
    quillcast.close();
}

TEST_CASE("Started with hide: no window shown, and the title is written all the same")
{
    const FirstRun firstRun;
    FakeXbmc xbmc;
    storeString(L"Port", xbmc.port);
    Quillcast quillcast({L"some", L"hide", L"words"});
    // Waiting for the song first also gives the window time to appear, so the check below does not
    // merely look too early. The word hide works here although other words stand around it.
    CHECK(eventually([&] { return titleOf(quillcast.window) == kSong; }));
    CHECK_FALSE(IsWindowVisible(quillcast.window));
}

TEST_CASE("--now-playing-file: the file holds the title's text, in UTF-8, replaced on change")
{
    const FirstRun firstRun;
    FakeXbmc xbmc("<li>Artist:Bj\xc3\xb6rk\n<li>Title:J\xc3\xb3ga\n");
    storeString(L"Port", xbmc.port);
    // The space in the name checks that the path survives the command line as a whole.
    const std::filesystem::path file = xbmc.folder.path / "now playing.txt";
    Quillcast quillcast({L"--now-playing-file=" + file.wstring()});
    CHECK(eventually([&] { return readFile(file) == "Bj\xc3\xb6rk - J\xc3\xb3ga"; }));
    writeFile(xbmc.reply, "<li>Title:Next\n");
    CHECK(eventually([&] { return readFile(file) == "Next"; }));
    // Checked without waiting: by the time the file has the new text, the title has to have it
    // too.
    CHECK(titleOf(quillcast.window) == L"Next");
}

TEST_CASE("--print: each new title as a line on standard output, there while the program runs")
{
    const FirstRun firstRun;
    FakeXbmc xbmc("<li>Artist:Bj\xc3\xb6rk\n<li>Title:J\xc3\xb3ga\n");
    storeString(L"Port", xbmc.port);
    const std::filesystem::path output = xbmc.folder.path / "quillcast-output";
    Quillcast quillcast({L"hide", L"--print"}, output);
    // Standard output is a text stream: its lines end in CR LF.
    const auto printed = [&] {
        std::string text = readFile(output);
        std::erase(text, '\r');
        return text;
    };
    // The resting title counts as the first title and gets a line of its own, before any song is
    // known.
    const std::string song = "Quillcast\nBj\xc3\xb6rk - J\xc3\xb3ga\n";
    // Read while the program still runs, which fails if the lines sit in a buffer until the
    // program ends.
    CHECK(eventually([&] { return printed() == song; }));
    writeFile(xbmc.reply, "<li>Title:Next\n");
    CHECK(eventually([&] { return printed() == song + "Next\n"; }));
    CHECK(titleOf(quillcast.window) == L"Next");
    quillcast.close();
    // Closing adds no line.
    CHECK(printed() == song + "Next\n");
}

// One frame of Discord's local IPC: a little-endian opcode and length, then the JSON.
std::string discordFrame(std::uint32_t opcode, const std::string &payload)
{
    std::string bytes;
    // Both numbers are written lowest byte first, whatever the machine's own order. Opcode 3 with
    // the payload "ping" gives 03 00 00 00, then 04 00 00 00, then the four letters.
    for (const std::uint32_t word : {opcode, std::uint32_t(payload.size())}) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(char((word >> shift) & 0xff));
    }
    return bytes + payload;
}

// The payload of the program's next frame, when it has that opcode.
std::optional<std::string> discordPayload(FakeDiscordEnd &discord, std::uint32_t opcode)
{
    // Compares the low byte of the opcode and takes two bytes of the length, enough for payloads
    // up to 65535 bytes. When the opcode is another one, the header has been read but its payload
    // has not, so the next call would start in the middle of a frame: after a mismatch, nothing
    // further can be read in step.
    const auto header = discord.read(8, std::chrono::seconds(10));
    if (!header || static_cast<unsigned char>((*header)[0]) != opcode)
        return std::nullopt;
    const std::size_t length =
        static_cast<unsigned char>((*header)[4]) | static_cast<unsigned char>((*header)[5]) << 8;
    return discord.read(length, std::chrono::seconds(10));
}

TEST_CASE("--discord: the song goes to Discord's named pipe, after the handshake")
{
    const FirstRun firstRun;
    // Made before the program starts, so that the program's first look for the pipe already finds
    // it.
    FakeDiscordEnd discord;
    FakeXbmc xbmc("<li>PlayStatus:Playing\n<li>Artist:Bj\xc3\xb6rk\n<li>Title:J\xc3\xb3ga\n");
    storeString(L"Port", xbmc.port);
    const std::filesystem::path output = xbmc.folder.path / "quillcast-output";
    Quillcast quillcast({L"hide", L"--discord=1234567890"}, output);
    REQUIRE(discord.accept(std::chrono::seconds(10)));
    CHECK(discordPayload(discord, 0) == R"({"client_id":"1234567890","v":1})");
    // Two frames in one write: the program has to split them by their lengths and not treat one
    // read as one frame. Frame 3 is a ping, and its payload has to come back unchanged in a frame
    // 4 before the activity is read below.
    REQUIRE(discord.write(discordFrame(1, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})") +
                          discordFrame(3, "ping")));
    CHECK(discordPayload(discord, 4) == "ping");
    const auto command = discordPayload(discord, 1);
    REQUIRE(command);
    // The expected text is put together from raw strings and ordinary ones, since a raw string
    // cannot hold the escapes for the UTF-8 bytes. It stops at the pid, whose value differs from
    // run to run.
    CHECK(command->find(R"({"activity":{"details":"J)"
                        "\xc3\xb3"
                        R"(ga","state":"Bj)"
                        "\xc3\xb6"
                        R"(rk","status_display_type":1,"type":2},"pid":)") != std::string::npos);
    CHECK(eventually([&] {
        return readFile(output) == "quillcast: --discord: Discord reached; it shows what plays\r\n";
    }));
    CHECK(titleOf(quillcast.window) == L"Bj\u00f6rk - J\u00f3ga");
    quillcast.close();
    CHECK(discord.closedByPeer(std::chrono::seconds(5)));
}

// Discord's covers from Apple's iTunes Search, played by the Linux side's fake catalogue over
// HTTPS (cover-lookup-wine.sh, which names the outcome in QUILLCAST_COVER_EXPECTED: "cover", the
// line that quillcast.exe writes, or "ends while asking"): the first activity at once with no
// picture, then the cover, or no picture and that line alone; or closed while its request waits,
// the program ends at once.
TEST_CASE("Discord's covers from a catalogue over HTTPS, as the fake catalogue answers")
{
    // The script sets up a catalogue for one outcome at a time and names that outcome here.
    // Without the variable there is nothing to compare with, so the case fails instead of
    // guessing.
    const char *expected = std::getenv("QUILLCAST_COVER_EXPECTED");
    REQUIRE_MESSAGE(expected, "run by cover-lookup-wine.sh, which tells what to expect");
    const FirstRun firstRun;
    FakeDiscordEnd discord;
    FakeXbmc xbmc("<li>PlayStatus:Playing\n<li>Artist:Band\n<li>Title:Song\n<li>Album:Album\n");
    storeString(L"Port", xbmc.port);
    const std::filesystem::path output = xbmc.folder.path / "quillcast-output";
    Quillcast quillcast({L"hide", L"--discord=1234567890", L"--discord-cover-lookup=on"}, output);
    // Read when a check fails.
    INFO("quillcast.exe wrote: ", readFile(output));
    REQUIRE(discord.accept(std::chrono::seconds(10)));
    // The handshake has to be read off the pipe, though its content is checked elsewhere, or the
    // next read would get it in place of the activity.
    REQUIRE(discordPayload(discord, 0));
    REQUIRE(discord.write(discordFrame(1, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})")));
    const auto first = discordPayload(discord, 1);
    REQUIRE(first);
    // The song is shown without its cover while the lookup is under way, so a slow catalogue does
    // not hold it back.
    CHECK(first->find("\"assets\"") == std::string::npos);
    const std::string reached = "quillcast: --discord: Discord reached; it shows what plays\r\n";
    if (std::string_view(expected) == "ends while asking") {
        // The request waits at a catalogue that never answers; closing waits for no answer.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        PostMessageW(quillcast.window, WM_CLOSE, 0, 0);
        // Timed by hand, because close() allows 20 s, far more than the 2 s that this outcome
        // permits.
        const auto closed = std::chrono::steady_clock::now();
        REQUIRE(eventually([&] { return !quillcast.process.running(); }));
        const auto took = std::chrono::steady_clock::now() - closed;
        MESSAGE("ended ", std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
                " ms after the close, with the request under way");
        CHECK(took < std::chrono::seconds(2));
        CHECK(quillcast.process.exitCode() == 0u);
        CHECK(readFile(output) == reached);
        return;
    }
    if (std::string_view(expected) == "cover") {
        // Discord's 15 s after the first.
        const auto header = discord.read(8, std::chrono::seconds(20));
        REQUIRE(header);
        const auto second =
            discord.read(static_cast<unsigned char>((*header)[4]), std::chrono::seconds(5));
        REQUIRE(second);
        CHECK(second->find(R"("assets":{"large_image":"https://is1-ssl.mzstatic.com/image/thumb/)"
                           R"(Music/v4/ab/cd/Band/512x512bb.jpg","large_text":"Album"})") !=
              std::string::npos);
        CHECK(readFile(output) == reached);
    } else {
        CHECK(eventually([&] { return readFile(output) == reached + expected + "\r\n"; }));
        // No picture follows.
        CHECK_FALSE(discord.read(1, std::chrono::seconds(16)));
        // Read again after the long wait: the reason is still there once, with nothing added.
        CHECK(readFile(output) == reached + expected + "\r\n");
    }
    CHECK(titleOf(quillcast.window) == L"Band - Song");
    quillcast.close();
    CHECK(discord.closedByPeer(std::chrono::seconds(5)));
}

// "Quillcast Settings", as another program finds it and its controls.
struct SettingsWindow
{
    HWND window = nullptr;

    SettingsWindow()
    {
        // Searches the windows of all programs by class and title, so no more than one settings
        // window may be open during a case. It also waits for the window to be visible, so that
        // controls are not used while the window is still being set up.
        REQUIRE_MESSAGE(eventually([this] {
                            window = FindWindowW(L"QuillcastSettings", L"Quillcast Settings");
                            return window != nullptr && IsWindowVisible(window);
                        }),
                        "no window \"Quillcast Settings\"");
    }
    // Asks for the class alone and counts a hidden window too: it turns false only when the window
    // has been destroyed.
    static bool open() { return FindWindowW(L"QuillcastSettings", nullptr) != nullptr; }

    HWND control(const wchar_t *windowClass, const wchar_t *text) const
    {
        // Finds a control by its class and its whole text, so a label reworded in the program has
        // to be reworded in the cases too. Of several with the same text, the first is taken.
        const HWND found = FindWindowExW(window, nullptr, windowClass, text);
        REQUIRE_MESSAGE(found, "no control " << std::wstring(text));
        return found;
    }
    // The field that follows its label, as the tab order goes.
    HWND field(const wchar_t *label) const
    {
        // Among the children of a window, the next sibling is the next in tab order. A control put
        // between a label and its field would be returned in the field's place.
        const HWND found = GetWindow(control(L"Static", label), GW_HWNDNEXT);
        REQUIRE(found);
        return found;
    }
    void type(const wchar_t *label, const std::wstring &text) const
    {
        sendAndWait(field(label), WM_SETTEXT, 0, LPARAM(text.c_str()));
    }
    void check(const wchar_t *box, bool on) const
    {
        // A click toggles, so it is sent only when the box is not yet as wanted. Clicking, and not
        // setting the mark directly, lets the window react as it does for a user, for instance by
        // enabling the controls that depend on the box. The state is read once more at the end to
        // see that the click took.
        const HWND button = control(L"Button", box);
        if ((sendAndWait(button, BM_GETCHECK, 0, 0) == BST_CHECKED) != on)
            sendAndWait(button, BM_CLICK, 0, 0);
        CHECK((sendAndWait(button, BM_GETCHECK, 0, 0) == BST_CHECKED) == on);
    }
    void press(const wchar_t *button) const
    {
        sendAndWait(control(L"Button", button), BM_CLICK, 0, 0);
    }
    bool says(const std::wstring &text) const
    {
        // The whole text has to match, in a label. A fault beside a field and the preview are
        // labels too, so this serves for them as well.
        return FindWindowExW(window, nullptr, L"Static", text.c_str()) != nullptr;
    }
    // A label of the window begins with `start`: the system's own words may follow.
    bool saysStarting(const std::wstring &start) const
    {
        // Walks the labels one by one, since FindWindowExW can only look for a whole text. Passing
        // the last label found continues the search behind it.
        for (HWND label = FindWindowExW(window, nullptr, L"Static", nullptr); label != nullptr;
             label = FindWindowExW(window, label, L"Static", nullptr)) {
            if (titleOf(label).starts_with(start))
                return true;
        }
        return false;
    }
};

// The overlay's JSON, or nothing when no server answers at 127.0.0.1:`port`.
std::optional<std::string> overlayJson(unsigned short port)
{
    WSADATA data;
    // Starts and cleans up Winsock on each call, which is counted by the system, so it works
    // whether or not the case has Winsock running already.
    REQUIRE(WSAStartup(MAKEWORD(2, 2), &data) == 0);
    std::optional<std::string> reply;
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Only a refused or failed connection gives no reply at all. A server that accepts and then
    // sends nothing gives an empty text, which is not the same thing: the cases that want the port
    // free ask for no reply.
    if (connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const std::string request =
            "GET /now-playing.json HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\n\r\n";
        send(client, request.data(), int(request.size()), 0);
        std::string bytes;
        char buffer[4096];
        // Reads until the server closes, as it does after an HTTP/1.0 reply. The result holds the
        // headers as well as the JSON, so callers search in it and do not compare it whole.
        for (int got; (got = recv(client, buffer, sizeof buffer, 0)) > 0;)
            bytes.append(buffer, size_t(got));
        reply = bytes;
    }
    closesocket(client);
    WSACleanup();
    return reply;
}

// Switches are stored as the words true and false in a string value. A number in their place
// counts as a fault, which the case of a stored setting of another type uses.
const StoredValue kTrue{REG_SZ, L"true"};
const StoredValue kFalse{REG_SZ, L"false"};

// The value that starts Quillcast at login, as the installer writes it too.
const wchar_t *const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<StoredValue> runValue()
{
    // Read in the same way as storedValue(), but from the system's Run key and into twice the
    // room, since a command line with a long path has to fit.
    StoredValue value;
    wchar_t data[1024];
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Quillcast", RRF_RT_ANY | RRF_NOEXPAND,
                     &value.type, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.text.assign(data, size / sizeof(wchar_t));
    if (!value.text.empty() && value.text.back() == L'\0')
        value.text.pop_back();
    return value;
}

// No value at the start of the case, and none left after it.
struct NoRunValue
{
    // Deletes the one value and not the key, which other programs share for their own entries.
    NoRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quillcast"); }
    ~NoRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quillcast"); }
};

TEST_CASE("Start at login: turned on, the Run value starts this quillcast.exe hidden, and the box "
          "reads it back; turned off, the value goes; the installer's is shown as it is")
{
    const FirstRun firstRun;
    const NoRunValue noRunValue;
    Quillcast quillcast({L"--settings"});
    const auto boxChecked = [](const SettingsWindow &settings) {
        return sendAndWait(settings.control(L"Button", L"Start at login"), BM_GETCHECK, 0, 0) ==
               BST_CHECKED;
    };
    const auto reopen = [&] {
        // Waits until the old window is gone. Otherwise the next SettingsWindow could find the one
        // that is just closing.
        REQUIRE(eventually([] { return !SettingsWindow::open(); }));
        PostMessageW(quillcast.window, WM_SYSCOMMAND, 0x0010, 0);
    };
    // The path is in quotes within the value, so that a folder with spaces does not split the
    // command, and hide follows outside them.
    const std::wstring ours = L"\"" + g_quillcast + L"\" hide";
    {
        const SettingsWindow settings;
        CHECK_FALSE(boxChecked(settings));
        CHECK(settings.says(L"Nothing starts Quillcast at login."));
        settings.check(L"Start at login", true);
        settings.press(L"OK");
    }
    reopen();
    CAPTURE(runValue().value_or(StoredValue{}).text);
    // No waiting is needed: reopen() returned only after the window had closed, and OK writes the
    // value before that.
    CHECK(runValue() == StoredValue{REG_SZ, ours});
    {
        const SettingsWindow settings;
        CHECK(boxChecked(settings));
        CHECK(settings.says(L"Starts: " + ours));
        settings.check(L"Start at login", false);
        settings.press(L"OK");
    }
    reopen();
    CHECK(runValue() == std::nullopt);
    const std::wstring installers = L"\"C:\\Program Files\\Quillcast\\quillcast.exe\" hide";
    {
        const SettingsWindow settings;
        CHECK_FALSE(boxChecked(settings));
        // Leaves the window without touching the store, so the value written below is the only one
        // there.
        settings.press(L"Cancel");
    }
    HKEY run = nullptr;
    REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &run,
                            nullptr) == ERROR_SUCCESS);
    REQUIRE(RegSetValueExW(run, L"Quillcast", 0, REG_SZ,
                           reinterpret_cast<const BYTE *>(installers.c_str()),
                           DWORD((installers.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS);
    RegCloseKey(run);
    reopen();
    {
        const SettingsWindow settings;
        CHECK(boxChecked(settings));
        CHECK(settings.says(L"Starts: " + installers));
        settings.press(L"OK");
    }
    CHECK(eventually([] { return !SettingsWindow::open(); }));
    // OK was pressed with the box on, yet the value still names the installer's path: a box that
    // was not changed must not replace the command with one for this quillcast.exe.
    CHECK(runValue() == StoredValue{REG_SZ, installers});
    quillcast.close();
}

TEST_CASE("The settings window: the overlay turned on answers at once and is kept; turned off, "
          "its port is free")
{
    const FirstRun firstRun;
    FakeXbmc xbmc("<li>Artist:Band\n<li>Title:Song\n");
    storeString(L"Port", xbmc.port);
    Quillcast quillcast({L"--settings"});
    // Waits for the song, so that the overlay has something to serve as soon as it is on.
    REQUIRE(eventually([&] { return titleOf(quillcast.window) == L"Band - Song"; }));
    {
        const SettingsWindow settings;
        CHECK(settings.says(L"http://127.0.0.1:4771/"));
        settings.check(L"Browser overlay (for OBS)", true);
        settings.press(L"OK");
    }
    CHECK(eventually([] { return !SettingsWindow::open(); }));
    std::string json;
    CAPTURE(json);
    // Each try keeps its answer in `json`, so a failure can show the last thing that the server
    // said.
    CHECK(eventually([&] {
        json = overlayJson(4771).value_or("(no answer)");
        return json.find(R"("text":"Band - Song")") != std::string::npos;
    }));
    CHECK(storedValue(L"Overlay") == kTrue);
    CHECK(storedValue(L"OverlayAddress") == StoredValue{REG_SZ, L"127.0.0.1:4771"});

    // Settings…, from the window's system menu.
    PostMessageW(quillcast.window, WM_SYSCOMMAND, 0x0010, 0);
    {
        const SettingsWindow settings;
        settings.check(L"Browser overlay (for OBS)", false);
        settings.press(L"OK");
    }
    // No reply means that nothing accepts connections on the port any longer, not merely that the
    // page is gone.
    CHECK(eventually([] { return !overlayJson(4771); }));
    CHECK(storedValue(L"Overlay") == kFalse);
    quillcast.close();
}

TEST_CASE("The settings window: a file and its template, Discord's handshake, and all of it back "
          "at the next start with no option")
{
    const FirstRun firstRun;
    FakeDiscordEnd discord;
    FakeXbmc xbmc("<li>PlayStatus:Playing\n<li>Artist:Band\n<li>Title:Song\n");
    storeString(L"Port", xbmc.port);
    const std::filesystem::path file = xbmc.folder.path / "np.txt";
    {
        Quillcast quillcast({L"--settings"});
        // The preview further down is built from the song that plays, so the song has to be known
        // before the template is typed.
        REQUIRE(eventually([&] { return titleOf(quillcast.window) == L"Band - Song"; }));
        const SettingsWindow settings;
        settings.check(L"Now-playing file", true);
        settings.type(L"File:", file.wstring());
        settings.type(L"Template:", L"{title} by {artist}");
        CHECK(eventually([&] { return settings.says(L"Song by Band"); })); // the preview
        // Discord's boxes: greyed while it is off, at their defaults, set by a click.
        const struct
        {
            const wchar_t *box;
            bool atFirst;
        } boxes[] = {{L"Songs", true},
                     {L"Films and episodes", true},
                     {L"Other video", false},
                     {L"Links", true}};
        for (const auto &box : boxes) {
            CAPTURE(std::wstring(box.box));
            // Greyed or not, a box still tells its state, so the defaults can be read while
            // Discord is off.
            CHECK_FALSE(IsWindowEnabled(settings.control(L"Button", box.box)));
            CHECK((sendAndWait(settings.control(L"Button", box.box), BM_GETCHECK, 0, 0) ==
                   BST_CHECKED) == box.atFirst);
        }
        settings.check(L"Discord", true);
        CHECK(IsWindowEnabled(settings.control(L"Button", L"Songs")));
        settings.check(L"Other video", true);
        settings.check(L"Links", false);
        settings.type(L"Application ID:", L"1234567890");
        // A start of -1 searches the list from its first entry, for one that begins with the given
        // word.
        sendAndWait(settings.field(L"Status:"), CB_SELECTSTRING, WPARAM(-1), LPARAM(L"title"));
        sendAndWait(settings.field(L"When paused:"), CB_SELECTSTRING, WPARAM(-1), LPARAM(L"keep"));
        // Its two words alone: empty would only stand for clear.
        CHECK(sendAndWait(settings.field(L"When paused:"), CB_GETCOUNT, 0, 0) == 2);
        settings.press(L"OK");
        CHECK(eventually([&] { return readFile(file) == "Song by Band"; }));
        REQUIRE(discord.accept(std::chrono::seconds(10)));
        CHECK(discordPayload(discord, 0) == R"({"client_id":"1234567890","v":1})");
        CHECK(storedValue(L"NowPlayingFile") == kTrue);
        CHECK(storedValue(L"NowPlayingFilePath") == StoredValue{REG_SZ, file.wstring()});
        CHECK(storedValue(L"NowPlayingFormat") == StoredValue{REG_SZ, L"{title} by {artist}"});
        CHECK(storedValue(L"DiscordApplicationId") == StoredValue{REG_SZ, L"1234567890"});
        CHECK(storedValue(L"DiscordStatus") == StoredValue{REG_SZ, L"title"});
        CHECK(storedValue(L"DiscordMusic") == kTrue);
        CHECK(storedValue(L"DiscordVideo") == kTrue);
        CHECK(storedValue(L"DiscordOtherVideo") == kTrue);
        CHECK(storedValue(L"DiscordLinks") == kFalse);
        CHECK(storedValue(L"DiscordPaused") == StoredValue{REG_SZ, L"keep"});
        quillcast.close();
    }
    // The file is deleted between the two runs. When it comes back, the second program must have
    // written it, with path and template taken from the store, since it was given no option.
    std::filesystem::remove(file);
    Quillcast again;
    CHECK(eventually([&] { return readFile(file) == "Song by Band"; }));
    again.close();
}

TEST_CASE("The settings window: each bad value is named beside its field, OK keeps the window "
          "open, and nothing is kept")
{
    const FirstRun firstRun;
    TemporaryFolder folder;
    const struct
    {
        // The box that turns the output on, then the label in front of the field that gets the bad
        // value.
        const wchar_t *group, *label;
        std::wstring value;
        std::wstring message;
    } rows[] = {
        {L"Discord", L"Application ID:", L"12ab",
         L"the application id is the digits that Discord's developer portal shows as the "
         L"Application ID"},
        {L"Browser overlay (for OBS)", L"Address:", L"localhost",
         L"not an IPv4 or IPv6 address, as in 127.0.0.1:4771 or [::1]:4771"},
        {L"Browser overlay (for OBS)", L"Port:", L"70000",
         L"the port is a number from 1 to 65535, as in 127.0.0.1:4771 or [::1]:4771"},
        {L"Cover file", L"Picture file:", L"", L"a path is needed"},
        {L"Cover file", L"Picture file:", (folder.path / "missing" / "cover.jpg").wstring(),
         L"the folder " + (folder.path / "missing").wstring() + L" does not exist"},
        {L"Now-playing file", L"Template:", L"{genre}", L"{genre} is not a placeholder"},
    };
    Quillcast quillcast({L"--settings"});
    const SettingsWindow settings;
    for (const auto &row : rows) {
        CAPTURE(row.message);
        // A field is checked only for an output that is on, so each row turns its own output on
        // first and off again at the end.
        settings.check(row.group, true);
        settings.type(row.label, row.value);
        settings.press(L"OK");
        CHECK(eventually([&] { return settings.says(row.message); }));
        CHECK(IsWindowVisible(settings.window));
        // An accepted OK stores Overlay even when it is off, as the case about the command line
        // shows. Its absence therefore proves that nothing at all was written, whichever output
        // the row is about.
        CHECK_FALSE(storedValue(L"Overlay").has_value());
        settings.check(row.group, false);
    }
    settings.press(L"Cancel");
    CHECK(eventually([] { return !SettingsWindow::open(); }));
    quillcast.close();
    CHECK_FALSE(storedValue(L"Overlay").has_value());
}

TEST_CASE("The settings window: a port already taken is told after OK, the overlay stays on, "
          "and another port mends it")
{
    const FirstRun firstRun;
    WSADATA data;
    REQUIRE(WSAStartup(MAKEWORD(2, 2), &data) == 0);
    const SOCKET taker = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(4771);
    // The test itself holds the port, from before the program starts until after it has closed, so
    // the overlay cannot get it at some later try.
    REQUIRE(bind(taker, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    REQUIRE(listen(taker, 1) == 0);
    Quillcast quillcast({L"--settings"});
    {
        const SettingsWindow settings;
        settings.check(L"Browser overlay (for OBS)", true);
        settings.press(L"OK");
        CHECK(eventually([&] {
            // Only the beginning is compared, since the system's own words for the error follow
            // it.
            return settings.saysStarting(L"quillcast: --overlay: cannot listen on 127.0.0.1:4771");
        }));
        // The setting is kept as the user wanted it although the server could not start: it is the
        // port that is at fault, not the wish for an overlay.
        CHECK(storedValue(L"Overlay") == kTrue);
        CHECK(IsWindowVisible(settings.window));
        settings.type(L"Port:", L"4772");
        settings.press(L"OK");
    }
    CHECK(eventually([] { return !SettingsWindow::open(); }));
    CHECK(eventually([] { return overlayJson(4772).has_value(); }));
    // The new port replaces the taken one in the store too, so the next start does not run into
    // the same fault.
    CHECK(storedValue(L"OverlayAddress") == StoredValue{REG_SZ, L"127.0.0.1:4772"});
    quillcast.close();
    closesocket(taker);
    WSACleanup();
}

TEST_CASE("The settings window: what the command line set is shown, cannot be edited, and is "
          "never stored")
{
    const FirstRun firstRun;
    // The port differs from the default, so the checks below can tell the option's value from the
    // stored one.
    Quillcast quillcast({L"--settings", L"--overlay=127.0.0.1:4780", L"--discord-music=off"});
    {
        const SettingsWindow settings;
        wchar_t port[16] = {};
        sendAndWait(settings.field(L"Port:"), WM_GETTEXT, 16, LPARAM(port));
        CHECK(std::wstring(port) == L"4780");
        CHECK_FALSE(IsWindowEnabled(settings.field(L"Port:")));
        CHECK_FALSE(IsWindowEnabled(settings.control(L"Button", L"Browser overlay (for OBS)")));
        // A box that the option set: off as it says, greyed with its output on, and its note.
        const HWND songs = settings.control(L"Button", L"Songs");
        CHECK(sendAndWait(songs, BM_GETCHECK, 0, 0) == BST_UNCHECKED);
        settings.check(L"Discord", true);
        CHECK_FALSE(IsWindowEnabled(songs));
        CHECK(IsWindowEnabled(settings.control(L"Button", L"Films and episodes")));
        CHECK(settings.says(L"(Songs: set on the command line for this run)"));
        // Discord was turned on only to see which of its boxes become usable, and is not part of
        // what OK is to store.
        settings.check(L"Discord", false);
        settings.check(L"Cover file", true);
        settings.type(L"Picture file:", L"C:\\cover.jpg");
        settings.press(L"OK");
    }
    CHECK(eventually([] { return !SettingsWindow::open(); }));
    CHECK(storedValue(L"CoverFile") == kTrue);
    // The overlay runs, yet off and the default address are stored: the store keeps its own
    // values, and the option lasts for this run only. The same holds for DiscordMusic, which the
    // option turned off.
    CHECK(storedValue(L"Overlay") == kFalse);
    CHECK(storedValue(L"OverlayAddress") == StoredValue{REG_SZ, L"127.0.0.1:4771"});
    CHECK(storedValue(L"DiscordMusic") == kTrue);
    // Still answering after OK: storing "off" must not stop the server that the command line asked
    // for.
    CHECK(overlayJson(4780).has_value());
    quillcast.close();
}

bool isFrame(HWND control)
{
    wchar_t name[32] = {};
    GetClassNameW(control, name, int(std::size(name)));
    // A frame is a control of the Button class too. Its kind is a number in the low bits of the
    // style and not a flag, so it has to be masked out and compared whole. Class names do not
    // depend on letter case.
    return _wcsicmp(name, L"Button") == 0 &&
           (GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// The text of each label, check box and button of `window` as it is drawn, against the room its
// control has: what does not fit, one line each. `dpi` is the window's, whose message font the
// controls use.
std::vector<std::wstring> textsCut(HWND window, int dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    REQUIRE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                       UINT(dpi)));
    // Measured with the font that the controls draw with, at the window's own DPI. In another font
    // the widths would mean nothing.
    const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    const HDC context = CreateCompatibleDC(nullptr);
    // Kept, so that the context can get its first font back below: a font must not be deleted
    // while it is selected.
    const HGDIOBJ before = SelectObject(context, font);
    std::vector<std::wstring> cut;
    int measured = 0;
    for (HWND control = GetWindow(window, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        wchar_t name[32] = {};
        GetClassNameW(control, name, int(std::size(name)));
        const std::wstring text = titleOf(control);
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        const bool label = _wcsicmp(name, L"Static") == 0;
        const bool button = _wcsicmp(name, L"Button") == 0 && !isFrame(control);
        // Leaves out edit fields and lists, whose text may scroll, as well as frames, hidden
        // controls and empty labels.
        if (text.empty() || !IsWindowVisible(control) || !(label || button))
            continue;
        RECT room;
        GetClientRect(control, &room);
        const bool box = button && ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX ||
                                    (style & BS_TYPEMASK) == BS_CHECKBOX);
        // A check box's own square and the gap after it, a button's edges.
        const int beside =
            box      ? GetSystemMetricsForDpi(SM_CXMENUCHECK, UINT(dpi)) + MulDiv(4, dpi, 96)
            : button ? 2 * GetSystemMetricsForDpi(SM_CXEDGE, UINT(dpi))
                     : 0;
        // Starts with the width that is left for the text. With DT_CALCRECT nothing is drawn: a
        // wrapped text keeps this width and grows in height, while a single line grows in width.
        // That is why both directions are compared afterwards.
        RECT needed{0, 0, room.right - beside, 0};
        DrawTextW(context, text.c_str(), -1, &needed,
                  DT_CALCRECT | DT_NOPREFIX |
                      (label || (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE));
        ++measured;
        if (needed.right + beside > room.right || needed.bottom > room.bottom) {
            cut.push_back(text + L": needs " + std::to_wstring(needed.right + beside) + L"x" +
                          std::to_wstring(needed.bottom) + L", has " + std::to_wstring(room.right) +
                          L"x" + std::to_wstring(room.bottom));
        }
    }
    SelectObject(context, before);
    DeleteDC(context);
    DeleteObject(font);
    REQUIRE(measured > 20); // it looked at the window's texts
    return cut;
}

// At the system's 96 dots per inch, and at those that SETTINGS_DPI names, which
// settings-dpi.sh sets for a Wine session of its own (Wine reads them as its session starts).
TEST_CASE("The settings window cuts no text, its labels stand level with their fields, and each "
          "output has its frame")
{
    const wchar_t *asked = _wgetenv(L"SETTINGS_DPI");
    const int dpi = asked != nullptr ? _wtoi(asked) : 96;
    CAPTURE(dpi);
    // Sizes as they are, not as a program unaware of DPI would be told them.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    {
        const FirstRun firstRun;
        Quillcast quillcast({L"--settings"});
        const SettingsWindow settings;
        // Confirms that the session really has the DPI that was asked for. Otherwise the texts
        // would be measured at one size and the controls laid out at another.
        REQUIRE(int(GetDpiForWindow(settings.window)) == dpi);
        std::vector<std::wstring> cut = textsCut(settings.window, dpi);
        CHECK_MESSAGE(cut.empty(), "cut: " << (cut.empty() ? std::wstring() : cut.front()));

        // The longest faults shown too.
        settings.check(L"Discord", true);
        settings.type(L"Application ID:", L"12ab");
        settings.check(L"Cover file", true);
        settings.press(L"OK");
        REQUIRE(eventually([&] {
            return settings.says(L"the application id is the digits that Discord's developer "
                                 L"portal shows as the Application ID");
        }));
        cut = textsCut(settings.window, dpi);
        CHECK_MESSAGE(cut.empty(), "cut: " << (cut.empty() ? std::wstring() : cut.front()));

        // Each label's middle is its field's.
        for (const wchar_t *label : {L"Address:", L"Port:", L"Application ID:", L"Status:",
                                     L"File:", L"Template:", L"Picture file:"}) {
            CAPTURE(std::wstring(label));
            RECT labelRect, fieldRect;
            GetWindowRect(settings.control(L"Static", label), &labelRect);
            GetWindowRect(settings.field(label), &fieldRect);
            // Compares top plus bottom, which is twice the middle, so a difference of 2 allows the
            // middles to lie one pixel apart.
            CHECK(std::abs((labelRect.top + labelRect.bottom) -
                           (fieldRect.top + fieldRect.bottom)) <= 2);
        }
        // A box inside a group, with its label, starts where the fields do.
        RECT statusRect;
        GetWindowRect(settings.field(L"Status:"), &statusRect);
        for (const wchar_t *box : {L"Songs", L"Films and episodes", L"Other video", L"Links"}) {
            CAPTURE(std::wstring(box));
            RECT boxRect;
            GetWindowRect(settings.control(L"Button", box), &boxRect);
            CHECK(boxRect.left == statusRect.left);
        }
        // A frame for each output, whose check box sits on its top edge, and one for the
        // program's own.
        int frames = 0;
        // Goes through the direct children of the window, frames included: a frame is a sibling of
        // the controls drawn inside it and not their parent.
        for (HWND control = GetWindow(settings.window, GW_CHILD); control != nullptr;
             control = GetWindow(control, GW_HWNDNEXT)) {
            if (isFrame(control) && IsWindowVisible(control))
                ++frames;
        }
        CHECK(frames == 5);
        for (const wchar_t *output :
             {L"Browser overlay (for OBS)", L"Discord", L"Now-playing file", L"Cover file"}) {
            CAPTURE(std::wstring(output));
            RECT boxRect;
            GetWindowRect(settings.control(L"Button", output), &boxRect);
            // A point just inside the left end of the check box, at half its height. The box sits
            // on a frame when that frame's top edge passes within two pixels of this height and
            // the point lies between its sides.
            const POINT middle{boxRect.left + 4, (boxRect.top + boxRect.bottom) / 2};
            bool onAnEdge = false;
            for (HWND control = GetWindow(settings.window, GW_CHILD); control != nullptr;
                 control = GetWindow(control, GW_HWNDNEXT)) {
                RECT frameRect;
                GetWindowRect(control, &frameRect);
                if (isFrame(control) && std::abs(frameRect.top - middle.y) <= 2 &&
                    frameRect.left < middle.x && middle.x < frameRect.right)
                    onAnEdge = true;
            }
            CHECK(onAnEdge);
        }
        settings.press(L"Cancel");
        CHECK(eventually([] { return !SettingsWindow::open(); }));
        quillcast.close();
    }
}

TEST_CASE("A stored setting of another type is named on standard error; its output stays off, "
          "the others start")
{
    const FirstRun firstRun;
    FakeXbmc xbmc("<li>Artist:Band\n<li>Title:Song\n");
    storeString(L"Port", xbmc.port);
    const std::filesystem::path file = xbmc.folder.path / "np.txt";
    // Stored as a number where the word true is expected, while the file's two settings below are
    // stored properly.
    storeNumber(L"Overlay", 1);
    storeString(L"NowPlayingFile", L"true");
    storeString(L"NowPlayingFilePath", file.wstring());
    const std::filesystem::path output = xbmc.folder.path / "quillcast-output";
    Quillcast quillcast({}, output);
    // The file is written in spite of the overlay's fault: one bad setting must not keep the other
    // outputs from starting.
    CHECK(eventually([&] { return readFile(file) == "Band - Song"; }));
    CHECK_FALSE(overlayJson(4771).has_value());
    quillcast.close();
    std::string said = readFile(output);
    std::erase(said, '\r');
    // The whole output is compared, so the fault is told once and nothing else is said. The quotes
    // are empty because the number has no text to show.
    CHECK(said == "quillcast: the stored setting Overlay (\"\"): Invalid registry data type: "
                  "\"Overlay\"; Browser overlay (for OBS) stays off until it is mended in the "
                  "settings window\n");
}

TEST_CASE("Discord as the store sets it: its lines from the store's templates, and songs "
          "turned off")
{
    const FirstRun firstRun;
    FakeXbmc xbmc("<li>PlayStatus:Playing\n<li>Artist:Bj\xc3\xb6rk\n<li>Title:J\xc3\xb3ga\n"
                  "<li>Album:Homogenic\n");
    storeString(L"Port", xbmc.port);
    storeString(L"Discord", L"true");
    storeString(L"DiscordApplicationId", L"1234567890");
    storeString(L"DiscordDetails", L"\u266b {title}");
    // The page gives an album but no year, so {year} comes out empty and the line reads "Björk on
    // Homogenic", with nothing left over at the end.
    storeString(L"DiscordState", L"{artist} on {album}{year}");
    storeString(L"DiscordPaused", L"keep");
    const std::filesystem::path output = xbmc.folder.path / "quillcast-output";
    const auto ready = [](FakeDiscordEnd &discord) {
        REQUIRE(discord.accept(std::chrono::seconds(10)));
        CHECK(discordPayload(discord, 0) == R"({"client_id":"1234567890","v":1})");
        REQUIRE(
            discord.write(discordFrame(1, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})")));
    };
    {
        // In a block of its own, so that this end of the pipe is gone before the second one is
        // made for the next start.
        FakeDiscordEnd discord;
        Quillcast quillcast({L"hide"}, output);
        ready(discord);
        const auto command = discordPayload(discord, 1);
        REQUIRE(command);
        CHECK(command->find("{\"activity\":{\"details\":\"\xe2\x99\xab "
                            "J\xc3\xb3ga\",\"state\":\"Bj\xc3\xb6rk on "
                            "Homogenic\",\"status_display_type\":1,\"type\":2},\"pid\":") !=
              std::string::npos);
        quillcast.close();
    }
    // Songs turned off in the store: XBMC's song, which counts as music, shows nothing.
    storeString(L"DiscordMusic", L"false");
    FakeDiscordEnd discord;
    Quillcast quillcast({L"hide"}, output);
    ready(discord);
    // Waits until the program knows the song. Before that, silence on the pipe would prove
    // nothing.
    REQUIRE(eventually([&] { return titleOf(quillcast.window) == L"Bj\u00f6rk - J\u00f3ga"; }));
    CHECK_FALSE(discord.read(1, std::chrono::seconds(3)));
    // Asked with no waiting time: the connection has to be open at this moment. Showing nothing is
    // not the same as leaving Discord.
    CHECK_FALSE(discord.closedByPeer(std::chrono::milliseconds(0)));
    quillcast.close();
    CHECK(discord.closedByPeer(std::chrono::seconds(5)));
}

TEST_CASE("--discord: an id that Discord refuses with its close frame and the end in one write "
          "is told once, and not tried again")
{
    const FirstRun firstRun;
    FakeXbmc xbmc("<li>PlayStatus:Playing\n<li>Artist:Band\n<li>Title:Song\n");
    storeString(L"Port", xbmc.port);
    const std::filesystem::path output = xbmc.folder.path / "quillcast-output";
    // Optional, because the program has to start inside the block, where the first pipe end lives,
    // and to run on after it.
    std::optional<Quillcast> quillcast;
    {
        FakeDiscordEnd discord;
        quillcast.emplace(std::vector<std::wstring>{L"hide", L"--discord=1234567890"}, output);
        REQUIRE(discord.accept(std::chrono::seconds(10)));
        CHECK(discordPayload(discord, 0) == R"({"client_id":"1234567890","v":1})");
        REQUIRE(discord.write(discordFrame(2, R"({"code":4000,"message":"Invalid Client ID"})")));
        // Closed right after the write, so the program finds the refusal and the end of the
        // connection together. It has to read the reason before it acts on the end.
        discord.close();
        // Waits for the program's message before the block ends, so that the refusal has been
        // dealt with before a new pipe appears.
        CHECK(eventually([&] { return !readFile(output).empty(); }));
    }
    // Discord listens again: the program, told no, does not look past its next 10 s.
    FakeDiscordEnd again;
    CHECK_FALSE(again.connectedWithin(std::chrono::seconds(12)));
    CHECK(titleOf(quillcast->window) == L"Band - Song");
    quillcast->close();
    // An exact match of the whole output, which fails if the refusal is told twice.
    CHECK(
        readFile(output) ==
        "quillcast: --discord: Discord refused the application id 1234567890 (Invalid Client ID): "
        "copy the Application ID of your application from Discord's developer portal, "
        "https://discord.com/developers/applications; nothing more is sent to Discord\r\n");
}

TEST_CASE("A now-playing file that cannot be written is reported once, and the title goes on")
{
    const FirstRun firstRun;
    FakeXbmc xbmc("<li>Title:First\n");
    storeString(L"Port", xbmc.port);
    const std::filesystem::path output = xbmc.folder.path / "quillcast-output";
    // The folder is never created, so each write of the file fails.
    Quillcast quillcast(
        {L"--now-playing-file=" + (xbmc.folder.path / "missing" / "np.txt").wstring()}, output);
    CHECK(eventually([&] { return titleOf(quillcast.window) == L"First"; }));
    writeFile(xbmc.reply, "<li>Title:Second\n");
    // A second title means a second failed write, yet only one line may have been written by the
    // end.
    CHECK(eventually([&] { return titleOf(quillcast.window) == L"Second"; }));
    quillcast.close();
    const std::string reported = readFile(output);
    CHECK(reported.starts_with("Quillcast: cannot write the now-playing file "));
    CHECK(std::count(reported.begin(), reported.end(), '\n') == 1);
}

TEST_CASE("A command line with a fault ends the program with status 2 and says why")
{
    const FirstRun firstRun;
    const struct
    {
        const wchar_t *argument;
        const char *message;
    } rows[] = {
        {L"--print=x", "quillcast: --print=x: --print takes no value\nOptions: hide, "},
        {L"--now-playing-format={genre}",
         "quillcast: --now-playing-format={genre}: {genre} is not a placeholder\nPlaceholders: "},
    };
    for (const auto &row : rows) {
        CAPTURE(std::string(row.message));
        TemporaryFolder folder;
        const std::filesystem::path output = folder.path / "quillcast-output";
        // A plain Process, since no window ever appears. The hide in front shows that a good word
        // does not rescue a bad one.
        const Process quillcast(g_quillcast, {L"hide", row.argument}, output);
        REQUIRE(eventually([&] { return !quillcast.running(); }));
        CHECK(quillcast.exitCode() == 2u);
        // Standard error is a text stream: its lines end in CR LF.
        std::string said = readFile(output);
        std::erase(said, '\r');
        CHECK(said.starts_with(row.message));
        // Exactly two lines: the fault, and the list that goes with it.
        CHECK(std::count(said.begin(), said.end(), '\n') == 2);
    }
}

TEST_CASE("An unknown option is told on standard error, and the window starts all the same")
{
    const FirstRun firstRun;
    TemporaryFolder folder;
    const std::filesystem::path output = folder.path / "quillcast-output";
    Quillcast quillcast({L"--verbose"}, output);
    quillcast.waitUntilShown();
    quillcast.close();
    std::string said = readFile(output);
    std::erase(said, '\r');
    // The list is compared in full and in order, so an option added to the program has to be added
    // here as well.
    CHECK(said ==
          "quillcast: unknown option --verbose (known: hide, --settings, --print, "
          "--overlay[=ADDRESS:PORT], --discord=APPLICATION_ID, --discord-status=FIELD, "
          "--discord-music=on|off, --discord-video=on|off, --discord-other-video=on|off, "
          "--discord-paused=clear|keep, --discord-details=TEMPLATE, "
          "--discord-state=TEMPLATE, --discord-links=on|off, --discord-cover-lookup=on|off, "
          "--now-playing-file=PATH, "
          "--now-playing-format=TEMPLATE, --cover-file=PATH, --help, --version)\n");
}

TEST_CASE("--version: a box and standard output show the version, and OK ends with status 0")
{
    const FirstRun firstRun;
    TemporaryFolder folder;
    const std::filesystem::path output = folder.path / "quillcast-output";
    const Process quillcast(g_quillcast, {L"--version"}, output);
    // The build defines the macro as a string literal. Next to a wide literal, the compiler joins
    // the two into one wide text.
    const std::wstring version = L"Quillcast " QUILLCAST_VERSION;
    HWND box = nullptr;
    std::wstring message;
    REQUIRE_MESSAGE(eventually([&] {
                        box = windowOf(quillcast, L"#32770");
                        wchar_t text[256] = {};
                        GetDlgItemTextW(box, 0xFFFF, text, 256);
                        message = text;
                        return box != nullptr && !message.empty();
                    }),
                    "no message box");
    CHECK(titleOf(box) == L"Quillcast");
    CHECK(message == version);
    // The version is shown without the main window being created, not even hidden.
    CHECK(windowOf(quillcast, L"Quillcast") == nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    REQUIRE(eventually([&] { return !quillcast.running(); }));
    CHECK(quillcast.exitCode() == 0u);
    const std::string printed = readFile(output);
    // The same text as in the box, narrowed one character at a time, and followed by nothing but
    // the end of the line.
    CHECK(printed == std::string(version.begin(), version.end()) + "\r\n");
}

TEST_CASE("About and the credit line: a box with the version, the licence and the guide, while "
          "the title goes on")
{
    const FirstRun firstRun;
    FakeXbmc xbmc("<li>Title:First\n");
    storeString(L"Port", xbmc.port);
    Quillcast quillcast;
    CHECK(eventually([&] { return titleOf(quillcast.window) == L"First"; }));
    // The button and the credit line have to open the same box, so both go through the same
    // checks.
    for (const Control control : {AboutButton, CreditLabel}) {
        CAPTURE(int(control));
        // Posted: the box holds the click's handler until it is answered.
        PostMessageW(quillcast.window, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
                     LPARAM(controlOf(quillcast.window, control)));
        HWND box = nullptr;
        std::wstring message;
        REQUIRE_MESSAGE(eventually([&] {
                            box = windowOf(quillcast.process, L"#32770");
                            wchar_t text[1024] = {};
                            GetDlgItemTextW(box, 0xFFFF, text, 1024);
                            message = text;
                            return box != nullptr && !message.empty();
                        }),
                        "no About box");
        CHECK(titleOf(box) == L"About Quillcast");
        CHECK(message.starts_with(L"Quillcast " QUILLCAST_VERSION L"\n"));
        CHECK(message.find(L"MIT License") != std::wstring::npos);
        // No README.md lies beside the exe of the build.
        CHECK(message.ends_with(L"The user's guide: README.md, which the installer and the zip put "
                                L"beside quillcast.exe"));
        // Changed while the box is open. The new title shows that polling goes on although the
        // click's handler has not returned. The two passes use opposite pages, so each of them
        // needs a real change.
        writeFile(xbmc.reply, control == AboutButton ? "<li>Title:Second\n" : "<li>Title:First\n");
        CHECK(eventually([&] {
            return titleOf(quillcast.window) == (control == AboutButton ? L"Second" : L"First");
        }));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        // Waits for the box to go, or the next pass could find this one again.
        CHECK(eventually([&] { return windowOf(quillcast.process, L"#32770") == nullptr; }));
    }
    quillcast.close();
}

TEST_CASE("Hide and -hide are not hide")
{
    const FirstRun firstRun;
    for (const wchar_t *argument : {L"Hide", L"-hide", L"hide "}) {
        CAPTURE(std::string(argument, argument + wcslen(argument)));
        // Destroyed at the end of each pass, which ends the program. If it were still running, the
        // next start would only be a second start and would get no window of its own.
        Quillcast quillcast({argument});
        CHECK(eventually([&] { return IsWindowVisible(quillcast.window) != FALSE; }));
    }
}

TEST_CASE("The Hide button hides the window, and the title goes on changing")
{
    const FirstRun firstRun;
    FakeXbmc xbmc("<li>Title:First\n");
    storeString(L"Port", xbmc.port);
    Quillcast quillcast;
    CHECK(eventually([&] { return titleOf(quillcast.window) == L"First"; }));
    // The click is answered after the handler has run, so the window is hidden by the next line.
    click(quillcast.window, HideButton);
    CHECK_FALSE(IsWindowVisible(quillcast.window));
    writeFile(xbmc.reply, "<li>Title:Second\n");
    CHECK(eventually([&] { return titleOf(quillcast.window) == L"Second"; }));
}

TEST_CASE("Without XBMC's window: Quillcast as the title, and not one request")
{
    const FirstRun firstRun;
    // Optional, so that it can be ended in the middle of the case, and its window with it.
    std::optional<FakeXbmc> xbmc(std::in_place);
    storeString(L"Port", xbmc->port);
    Quillcast quillcast;
    CHECK(eventually([&] { return titleOf(quillcast.window) == kSong; }));

    // XBMC quits: its window goes with it.
    xbmc.reset();
    CHECK(eventually([&] { return titleOf(quillcast.window) == L"Quillcast"; }));

    // Has a server that would answer but no window, so any request that reaches it was sent
    // without XBMC's window being there.
    const FakeXbmc windowless(std::nullopt, false);
    // Stopped and started again around the change, because the boxes are locked while the program
    // polls.
    click(quillcast.window, StartStopButton);
    setControlText(quillcast.window, PortEdit, windowless.port.c_str());
    click(quillcast.window, StartStopButton);
    // Three cycles and more.
    CHECK(holdsFor(std::chrono::milliseconds(3500), [&] { return windowless.received().empty(); }));
    CHECK(titleOf(quillcast.window) == L"Quillcast");

    // XBMC's window appears (this second fake's own server is never asked): the port typed
    // above gets the requests, so the quiet time was polling time.
    const FakeXbmc xbmcWindow;
    CHECK(eventually([&] { return !windowless.received().empty(); }));
    // The song can only come from the windowless server, whose port is in the box; the other fake
    // merely lends its window.
    CHECK(eventually([&] { return titleOf(quillcast.window) == kSong; }));
}

// Run by the test win32_program_slow_peers, under a Wine into which a library is preloaded that
// holds every lookup of a name under "hang.invalid" for ever, and writes each one it holds to the
// file that HANGING_RESOLVER_LOG names (Wine's Winsock asks the system's resolver); while the
// file that HANGING_RESOLVER_RELEASE names exists, those lookups end at once, finding no host.
TEST_CASE("The window answers within 100 ms while Kodi drips its reply, never takes the "
          "connection, or has a name whose lookup never ends")
{
    using namespace std::chrono_literals;
    const char *log = std::getenv("HANGING_RESOLVER_LOG");
    REQUIRE_MESSAGE(log, "HANGING_RESOLVER_LOG is not set: is the resolver library preloaded?");
    // The scripts name these files by Linux paths, while this program opens them through Wine.
    const std::filesystem::path lookups = windowsPath(log);
    const char *release = std::getenv("HANGING_RESOLVER_RELEASE");
    REQUIRE_MESSAGE(release, "HANGING_RESOLVER_RELEASE is not set");
    const std::filesystem::path nameServerAnswers = windowsPath(release);
    for (const char *situation :
         {"a dripping reply", "a connect never answered", "a lookup never ended"}) {
        CAPTURE(std::string(situation));
        const FirstRun firstRun;
        std::optional<DripPeer> drip;
        std::optional<SilentPort> silent;
        storeString(L"Host", L"kodi://127.0.0.1");
        if (std::string_view(situation) == "a dripping reply") {
            // At one byte in 2 s, the reply is far from complete when the case ends.
            drip.emplace(2000ms);
            storeString(L"Port", drip->port);
        } else if (std::string_view(situation) == "a connect never answered") {
            silent.emplace();
            REQUIRE(silent->port() != 0);
            const std::string port = silent->portText();
            storeString(L"Port", std::wstring(port.begin(), port.end()));
        } else {
            // Left over from an earlier run, the first file would add lines to the log and the
            // second would make the lookups end at once.
            std::filesystem::remove(lookups);
            std::filesystem::remove(nameServerAnswers);
            storeString(L"Host", L"kodi://media.hang.invalid");
            storeString(L"Port", L"8080");
        }
        // Declared before the program, so that the output file's folder outlives the program that
        // writes to it.
        const TemporaryFolder folder;
        const std::filesystem::path output = folder.path / "output";
        Quillcast quillcast({}, output);
        quillcast.waitUntilShown();
        // Past the first cycle's start, and through several of its waits.
        const std::optional<std::chrono::milliseconds> longest =
            longestAnswer(quillcast.window, 6s, 100ms);
        REQUIRE_MESSAGE(longest, "a WM_NULL went unanswered for 100 ms");
        MESSAGE("longest wait for an answer: ", longest->count(), " ms");
        // Shows that the program was really occupied with the slow peer during the measurement,
        // and did not answer quickly for want of work.
        if (drip)
            CHECK(drip->connections > 0);
        if (std::string_view(situation) == "a lookup never ended") {
            // Every cycle gave up at its limit, and each one after the first waited for the
            // lookup that the first had started instead of starting another.
            CHECK(eventually([&] {
                return readFile(output).find("did not take the connection in time") !=
                       std::string::npos;
            }));
            // One line in the log means one lookup, however many cycles have gone by.
            CHECK(readFile(lookups) == "media.hang.invalid\n");
            // The cycles go on after a give-up. A reason that stands is written once, so the
            // name server answers for a while, that there is no such host, which a later cycle
            // tells; silent again, it lets a cycle after that give up at its limit, told a second
            // time.
            const auto gaveUpTwice = [&] {
                // True for exactly two give-ups: a second one is found and no third. When there is
                // no first, npos is passed on as it is, since adding 1 to it would start the
                // search again from the beginning.
                const std::string said = readFile(output);
                const std::string_view gaveUp = "did not take the connection in time";
                const std::size_t first = said.find(gaveUp);
                const std::size_t second =
                    first == std::string::npos ? first : said.find(gaveUp, first + 1);
                return second != std::string::npos &&
                       said.find(gaveUp, second + 1) == std::string::npos;
            };
            // The file only has to exist; its content is not used.
            writeFile(nameServerAnswers, "");
            CHECK_MESSAGE(eventually([&] {
                              return readFile(output).find("no host of that name was found") !=
                                     std::string::npos;
                          }),
                          "no cycle after the give-up told that no host has the name");
            // From here on lookups hang again, so a further give-up can come from a later cycle.
            std::filesystem::remove(nameServerAnswers);
            CHECK_MESSAGE(eventually(gaveUpTwice),
                          "no later cycle gave up at its limit: ", readFile(output));
        }
        CHECK(titleOf(quillcast.window) == L"Quillcast");
        CHECK(quillcast.process.running());
        quillcast.close();
    }
}

TEST_CASE("Stop while Kodi drips its reply: nothing of that cycle reaches the title or the file")
{
    using namespace std::chrono_literals;
    const FirstRun firstRun;
    // About 3 s for the whole reply.
    DripPeer drip(15ms);
    storeString(L"Host", L"kodi://127.0.0.1");
    storeString(L"Port", drip.port);
    const TemporaryFolder folder;
    const std::filesystem::path file = folder.path / "now playing.txt";
    Quillcast quillcast({L"--now-playing-file=" + file.wstring()});
    // Stopped once the cycle has begun to read the reply.
    REQUIRE(eventually([&] { return drip.bytesSent > 0; }));
    click(quillcast.window, StartStopButton);
    // 5 s is longer than the 3 s or so that the whole reply would take, so a cycle that ran on in
    // spite of the stop would show up. The file holds the resting title too, as it was written at
    // the start.
    CHECK(holdsFor(5000ms, [&] {
        return titleOf(quillcast.window) == L"Quillcast" && readFile(file) == "Quillcast";
    }));
    // Let through to its end, the same reply does reach both.
    click(quillcast.window, StartStopButton);
    CHECK(eventually([&] { return titleOf(quillcast.window) == L"Band - Song"; }));
    CHECK(eventually([&] { return readFile(file) == "Band - Song"; }));
    quillcast.close();
}

TEST_CASE("Closed while Kodi drips its reply, Quillcast ends within 1 s and saves the boxes")
{
    using namespace std::chrono_literals;
    const FirstRun firstRun;
    DripPeer drip(2000ms);
    storeString(L"Host", L"kodi://127.0.0.1");
    storeString(L"Port", drip.port);
    // Hidden: Wine destroys a shown window only once a window manager has withdrawn it, or after
    // 2 s, and the tests' desktop has no window manager.
    Quillcast quillcast({L"hide"});
    // The program is connected and waiting for a reply that takes minutes, so closing finds a
    // request under way.
    REQUIRE(eventually([&] { return drip.connections > 0; }));
    // Gone, the settings can only come back from the save on the way out.
    REQUIRE(RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey) == ERROR_SUCCESS);
    const auto closed = std::chrono::steady_clock::now();
    PostMessageW(quillcast.window, WM_CLOSE, 0, 0);
    // A loop of its own in place of eventually(), whose steps of 50 ms are too coarse for a limit
    // of 1 s that is also reported.
    while (quillcast.process.running() && std::chrono::steady_clock::now() - closed < 10s)
        std::this_thread::sleep_for(10ms);
    const auto took = std::chrono::steady_clock::now() - closed;
    MESSAGE("ended after ", std::chrono::ceil<std::chrono::milliseconds>(took).count(), " ms");
    CHECK(took < 1s);
    CHECK(quillcast.process.exitCode() == 0u);
    // The program had to write both values again, although the request had not finished.
    CHECK(storedValue(L"Host") == StoredValue{REG_SZ, L"kodi://127.0.0.1"});
    CHECK(storedValue(L"Port") == StoredValue{REG_SZ, drip.port});
}

namespace {

// What the icon in the notification area tells quillcast.exe's window, and the message with
// which Explorer, started again, asks for the icons anew.
constexpr UINT kTrayMessage = WM_APP + 2;
// Windows gives the same number to every program that registers the same name, so the program
// under test recognises it.
const UINT kTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

// The icon of `window` is in the notification area: the shell takes a change of it (one that
// changes nothing) only while it is there.
bool iconShown(HWND window)
{
    // No flags are set, so nothing about the icon changes. The shell knows an icon by its window
    // and its number together; the 1 has to be the number that quillcast.exe uses.
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
}

// How many icons Wine's notification area shows, each a window of its own.
int trayIcons()
{
    int count = 0;
    EnumWindows(
        [](HWND top, LPARAM parameter) -> BOOL {
            // Icons are found by the class of their windows, at any depth below each top-level
            // window. Both callbacks return TRUE to go on, as the count needs them all. The tests'
            // own icon is among them, so callers compare with a count taken earlier.
            EnumChildWindows(
                top,
                [](HWND child, LPARAM parameter) -> BOOL {
                    wchar_t className[64];
                    GetClassNameW(child, className, 64);
                    if (std::wstring(className) == L"__winex11_tray_icon")
                        ++*reinterpret_cast<int *>(parameter);
                    return TRUE;
                },
                parameter);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

// A right click on the icon, as the shell tells it; then the keys, one after the other, to the
// menu that opens. Another process cannot read a menu's items, but its keys choose one.
void chooseFromTrayMenu(HWND window, std::initializer_list<WPARAM> keys)
{
    // As with a real click, the first number names the icon and the second the mouse message.
    PostMessageW(window, kTrayMessage, 1, WM_RBUTTONUP);
    HWND menu = nullptr;
    REQUIRE_MESSAGE(eventually([&] {
                        // #32768 is the class that Windows gives to open menus.
                        menu = FindWindowW(L"#32768", nullptr);
                        return menu != nullptr && IsWindowVisible(menu);
                    }),
                    "a right click on the icon opens no menu");
    for (const WPARAM key : keys) {
        // Posted in order to the same window, so the menu handles them in order as well.
        PostMessageW(menu, WM_KEYDOWN, key, 0);
        PostMessageW(menu, WM_KEYUP, key, 0);
    }
    // Waits for the menu to close, so that the next call cannot find the old one and send its keys
    // there.
    CHECK_MESSAGE(eventually([] {
                      const HWND open = FindWindowW(L"#32768", nullptr);
                      return open == nullptr || !IsWindowVisible(open);
                  }),
                  "the menu stays open after its item was chosen");
}

} // namespace

TEST_CASE("The notification area's icon: added at the start though hidden, its menu's Show shows "
          "the window, Quit ends as closing does, and the icon goes with it")
{
    const FirstRun firstRun;
    FakeXbmc xbmc;
    storeString(L"Port", xbmc.port);
    // Taken before the program starts, since other icons may be there already.
    const int iconsBefore = trayIcons();
    Quillcast quillcast({L"hide"});
    CHECK(eventually([&] { return iconShown(quillcast.window); }));
    CHECK(eventually([&] { return trayIcons() == iconsBefore + 1; }));
    CHECK(eventually([&] { return titleOf(quillcast.window) == kSong; }));
    CHECK_FALSE(IsWindowVisible(quillcast.window));

    // What plays (not to be chosen), Show Quillcast, Stop, Settings…, Quit.
    chooseFromTrayMenu(quillcast.window, {VK_DOWN, VK_DOWN, VK_RETURN});
    CHECK(eventually([&] { return IsWindowVisible(quillcast.window) != FALSE; }));

    // Written by Quit, as by closing the window.
    REQUIRE(RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"Port") == ERROR_SUCCESS);
    // From a menu with nothing selected, the up key goes to the last item, which is Quit.
    chooseFromTrayMenu(quillcast.window, {VK_UP, VK_RETURN});
    REQUIRE_MESSAGE(eventually([&] { return !quillcast.process.running(); }),
                    "Quit does not end quillcast.exe");
    CHECK(quillcast.process.exitCode() == 0u);
    CHECK(storedValue(L"Port") == StoredValue{REG_SZ, xbmc.port});
    // The icon has to be taken away by the program as it ends. One left behind would still be
    // counted.
    CHECK(eventually([&] { return trayIcons() == iconsBefore; }));
}

TEST_CASE("Explorer started again (TaskbarCreated): the icon is added anew")
{
    const FirstRun firstRun;
    Quillcast quillcast({L"hide"});
    REQUIRE(eventually([&] { return iconShown(quillcast.window); }));
    // Gone, as when Explorer ends with the icons it held.
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = quillcast.window;
    icon.uID = 1;
    // The test can remove the icon of another program, as the shell asks only for window and
    // number. The check after it makes sure that the icon seen at the end is a new one.
    REQUIRE(Shell_NotifyIconW(NIM_DELETE, &icon));
    REQUIRE_FALSE(iconShown(quillcast.window));
    // Posted to this one window, where Explorer would tell all top-level windows.
    PostMessageW(quillcast.window, kTaskbarCreated, 0, 0);
    CHECK(eventually([&] { return iconShown(quillcast.window); }));
    quillcast.close();
}

TEST_CASE("The icon's box in the settings window: turned off, the icon goes at once and is not "
          "there at the next start; turned on, it comes back")
{
    const FirstRun firstRun;
    {
        Quillcast quillcast({L"--settings"});
        REQUIRE(eventually([&] { return iconShown(quillcast.window); }));
        {
            const SettingsWindow settings;
            settings.check(L"Show an icon in the notification area", false);
            settings.press(L"OK");
        }
        CHECK(eventually([&] { return !iconShown(quillcast.window); }));
        CHECK(storedValue(L"TrayIcon") == kFalse);
        quillcast.close();
    }
    Quillcast quillcast({L"--settings"});
    // Watched for a second and not asked once, because the window exists before the program would
    // add an icon, and a single early look would miss it.
    CHECK(holdsFor(std::chrono::milliseconds(1000), [&] { return !iconShown(quillcast.window); }));
    {
        const SettingsWindow settings;
        settings.check(L"Show an icon in the notification area", true);
        settings.press(L"OK");
    }
    CHECK(eventually([&] { return iconShown(quillcast.window); }));
    CHECK(storedValue(L"TrayIcon") == kTrue);
    quillcast.close();
}

TEST_CASE("A second start shows the hidden window or the settings, says so, and ends with status "
          "0; once the first is killed, the next start runs")
{
    using namespace std::chrono_literals;
    const FirstRun firstRun;
    TemporaryFolder folder;
    // Optional, so that it can be killed before the case ends.
    std::optional<Quillcast> first(std::in_place, std::vector<std::wstring>{L"hide"});
    // The order matters: the first two rows expect the first window to stay hidden, and the third
    // shows it. --print gets status 1, because the running program cannot take it over; the other
    // starts do what was asked and end with 0.
    const struct
    {
        std::vector<std::wstring> arguments;
        DWORD status;
        std::string line;
    } rows[] = {
        {{L"hide"}, 0, "quillcast: Quillcast already runs\n"},
        {{L"--print"},
         1,
         "quillcast: Quillcast already runs, and --print acts only when it starts: quit it first "
         "(Quit in its menu), or set the outputs in its settings window\n"},
        {{}, 0, "quillcast: Quillcast already runs; its window is shown\n"},
        {{L"--settings"}, 0, "quillcast: Quillcast already runs; its settings window is shown\n"},
    };
    // Numbers the output files, so that each start is compared with its own lines only.
    int started = 0;
    for (const auto &row : rows) {
        CAPTURE(row.line);
        const std::filesystem::path output = folder.path / std::to_string(++started);
        // A plain Process: a second start ends without a main window of its own, which Quillcast
        // would wait for.
        Process second(g_quillcast, row.arguments, output);
        REQUIRE(eventually([&] { return !second.running(); }));
        CHECK(second.exitCode() == row.status);
        std::string said = readFile(output);
        std::erase(said, '\r');
        CHECK(said == row.line);
        CHECK(first->process.running());
        if (row.arguments.empty())
            CHECK(eventually([&] { return IsWindowVisible(first->window) != FALSE; }));
        else if (row.arguments.front() == L"--settings")
            CHECK(eventually([] {
                return FindWindowW(L"QuillcastSettings", L"Quillcast Settings") != nullptr;
            }));
        else
            CHECK(holdsFor(500ms, [&] { return IsWindowVisible(first->window) == FALSE; }));
    }

    first.reset(); // TerminateProcess, as a kill
    // The killed program had no chance to take anything back, so whatever marks it as running has
    // to lapse with its process. If it did not, this start would end at once and its window would
    // never appear.
    Quillcast next;
    next.waitUntilShown();
    CHECK(next.process.running());
    next.close();
}

namespace {

// Wine's own notification area (its "Wine System Tray") takes two seconds to remove its last
// icon, which Windows does at once. An icon of the tests' own, there for the whole run, keeps
// quillcast.exe's from being the last, so that its end is timed as on Windows.
class TestsOwnIcon
{
public:
    TestsOwnIcon()
    {
        m_icon.cbSize = sizeof m_icon;
        // Message-only: the session's end asks it nothing, since this thread reads no messages.
        m_icon.hWnd = CreateWindowW(L"STATIC", L"test_program", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, nullptr, nullptr);
        m_icon.uID = 1;
        m_icon.uFlags = NIF_ICON;
        m_icon.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
        Shell_NotifyIconW(NIM_ADD, &m_icon);
    }
    ~TestsOwnIcon()
    {
        // The icon goes first, while the window that identifies it still exists.
        Shell_NotifyIconW(NIM_DELETE, &m_icon);
        DestroyWindow(m_icon.hWnd);
    }
    // Not copyable: a copy would remove the same icon and destroy the same window a second time.
    TestsOwnIcon(const TestsOwnIcon &) = delete;
    TestsOwnIcon &operator=(const TestsOwnIcon &) = delete;

private:
    // Kept whole, since removing the icon needs the same window and number that added it.
    NOTIFYICONDATAW m_icon{};
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("Usage: test_program QUILLCAST_EXE FAKE_XBMC_EXE [doctest options]\n", stderr);
        return 2;
    }
    g_quillcast = windowsPath(argv[1]);
    g_fakeXbmc = windowsPath(argv[2]);
    // Made before doctest runs and destroyed when main() returns, so it is there for each case.
    const TestsOwnIcon icon;
    doctest::Context context;
    // The two paths are taken off. doctest then finds the second of them where a program's name
    // usually stands, and its own options behind it.
    context.applyCommandLine(argc - 2, argv + 2);
    const int failed = context.run();
    // shouldExit() is true when doctest was only asked for something like its help or a list of
    // the cases, when it is right that none ran. Otherwise a run of no cases would return 0 and
    // look like success, so it is turned into a failure.
    if (!context.shouldExit() && SelectedCases::count == 0) {
        std::fputs("test_program: the filters select no test case\n", stderr);
        return 1;
    }
    return failed;
}
