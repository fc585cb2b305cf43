// fake-xbmc.exe plays XBMC for the Windows Quillcast: it opens a window of class "XBMC"
// titled "XBMC" (hidden: a hidden window counts) and answers the currently-playing command of
// XBMC's HTTP interface on 127.0.0.1, from a reply file or from a built-in page, and its
// commands for pause, stop, next, previous, seek and volume with OK. It lets anyone try
// Quillcast on Windows, and the tests under Wine run it.

#include "xbmcpage.h"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

namespace {

// A request is complete at the empty line after its headers; nothing sent with GET follows it.
constexpr size_t kLargestRequest = 64 * 1024;

struct Options
{
    unsigned short port = 8080;
    std::string replyFile;
    std::string recordFile;
    bool window = true;
};

const char *const kUsage =
    "Usage: fake-xbmc [--port N] [--reply FILE] [--record FILE] [--no-window]\n"
    "Plays XBMC for Quillcast: XBMC's window, and the currently-playing page of its web server\n"
    "on 127.0.0.1.\n"
    "  --port N       port to listen on (default 8080; 0 takes any free port)\n"
    "  --reply FILE   serve the bytes of FILE, read for every request, instead of a page of a\n"
    "                 song playing\n"
    "  --record FILE  append every request received to FILE\n"
    "  --no-window    serve without XBMC's window\n";

bool readOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--port" && hasValue)
            options.port = static_cast<unsigned short>(std::atoi(argv[++i]));
        else if (option == "--reply" && hasValue)
            options.replyFile = argv[++i];
        else if (option == "--record" && hasValue)
            options.recordFile = argv[++i];
        else if (option == "--no-window")
            options.window = false;
        else
            return false;
    }
    return true;
}

std::string readFile(const std::string &path, bool &found)
{
    std::ifstream file(path, std::ios::binary);
    found = bool(file);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string response(std::string_view status, std::string_view body)
{
    return "HTTP/1.0 " + std::string(status) +
           "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

std::string answer(const Options &options, const std::string &request)
{
    const std::string requestLine = request.substr(0, request.find_first_of("\r\n"));
    const std::size_t targetEnd = requestLine.rfind(' ');
    if (requestLine.starts_with("GET ") && targetEnd > 4 &&
        isMediaCommand(std::string_view(requestLine).substr(4, targetEnd - 4)))
        return response("200 OK", kCommandDone);
    if (requestLine != "GET " + std::string(kCurrentlyPlayingTarget) + " HTTP/1.0" &&
        requestLine != "GET " + std::string(kCurrentlyPlayingTarget) + " HTTP/1.1")
        return response("404 Not Found", "<html>Not found</html>\n");
    if (options.replyFile.empty())
        return response("200 OK", kExamplePage);
    // Read afresh for every request, so that the page can change while we run.
    bool found = false;
    const std::string page = readFile(options.replyFile, found);
    if (!found)
        return response("500 Internal Server Error", "<html>No reply file</html>\n");
    return response("200 OK", page);
}

void record(const Options &options, const std::string &request)
{
    if (options.recordFile.empty() || request.empty())
        return;
    std::ofstream(options.recordFile, std::ios::binary | std::ios::app) << request;
}

// One request per connection, as in HTTP/1.0: read it, answer, close.
void serve(SOCKET listener, const Options &options)
{
    for (;;) {
        const SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos &&
               request.find("\n\n") == std::string::npos && request.size() < kLargestRequest) {
            const int received = recv(client, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            request.append(buffer, size_t(received));
        }
        // A client that gave up halfway is recorded too: what arrived is what it sent.
        record(options, request);
        const std::string reply = answer(options, request);
        send(client, reply.data(), int(reply.size()), 0);
        shutdown(client, SD_SEND);
        closesocket(client);
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!readOptions(argc, argv, options)) {
        std::fputs(kUsage, argc == 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }

    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 1;
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(options.port);
    int length = sizeof address;
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::fprintf(stderr, "fake-xbmc: cannot listen on 127.0.0.1:%u (error %d)\n",
                     unsigned(options.port), WSAGetLastError());
        return 1;
    }
    std::printf("%u\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);

    std::thread(serve, listener, options).detach();

    if (options.window) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"XBMC";
        RegisterClassW(&windowClass);
        CreateWindowExW(0, L"XBMC", L"XBMC", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320,
                        120, nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    // Runs until it is ended from outside.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
