// HttpsGet with WinHTTP, a system DLL, whose TLS verifies against the system's certificates.
#include "common/httpsget.h"

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct HandleEnd
{
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleEnd>;

// The addresses and the agent are ASCII: the search term is percent-encoded.
std::wstring wide(std::string_view ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

HttpsFailure failureOf(DWORD error)
{
    switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT: // Wine's, at WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT
        return HttpsFailure::TimedOut;
    // Windows says 12175 of a certificate that does not verify, Wine 12157.
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return HttpsFailure::NotVerified;
    // https to http, which WinHTTP refuses to follow.
    case ERROR_WINHTTP_REDIRECT_FAILED:
        return HttpsFailure::RedirectToHttp;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return HttpsFailure::Unreachable;
    default:
        return HttpsFailure::Other;
    }
}

class WinHttpGet final : public HttpsGet
{
public:
    HttpsAnswer get(const std::string &address, const std::string &userAgent,
                    const HttpsLimits &limits) override
    {
        const auto deadline = std::chrono::steady_clock::now() + limits.total;
        std::wstring url = wide(address);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = DWORD(-1);
        parts.dwUrlPathLength = DWORD(-1);
        parts.dwExtraInfoLength = DWORD(-1);
        if (!WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &parts) ||
            parts.nScheme != INTERNET_SCHEME_HTTPS)
            return {HttpsFailure::Other, 0, {}};
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                                  std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

        const Handle session(WinHttpOpen(wide(userAgent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session)
            return {HttpsFailure::Other, 0, {}};
        const int connect = int(limits.connect.count());
        const int total = int(limits.total.count());
        WinHttpSetTimeouts(session.get(), connect, connect, total, total);
        const Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
        if (!connection)
            return {failureOf(GetLastError()), 0, {}};
        Handle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          WINHTTP_FLAG_SECURE));
        if (!request)
            return {failureOf(GetLastError()), 0, {}};
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
        WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        // The receive timeout alone does not limit the wait for the headers.
        DWORD headersWait = DWORD(total);
        WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersWait,
                         sizeof headersWait);

        // At the deadline, or at cancel(), the request's handle is closed, which ends the call
        // under way.
        {
            const std::lock_guard lock(m_mutex);
            if (m_cancelled)
                return {HttpsFailure::Cancelled, 0, {}};
            m_request = request.get();
        }
        bool pastDeadline = false;
        std::thread watchdog([&] {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait_until(lock, deadline, [&] { return m_cancelled || !m_request; })) {
                pastDeadline = true;
                WinHttpCloseHandle(m_request);
                m_request = nullptr;
            } else if (m_request) {
                WinHttpCloseHandle(m_request);
                m_request = nullptr;
            }
        });
        HttpsAnswer answer = exchange(request.get(), limits);
        bool cancelled = false;
        {
            const std::lock_guard lock(m_mutex);
            // Closed here, unless the watchdog already did.
            if (m_request)
                m_request = nullptr;
            else
                request.release();
            cancelled = m_cancelled;
        }
        m_changed.notify_all();
        watchdog.join();
        request.reset();
        if (pastDeadline)
            return {HttpsFailure::TimedOut, 0, {}};
        if (cancelled && answer.failure != HttpsFailure::None)
            return {HttpsFailure::Cancelled, 0, {}};
        return answer;
    }

    void cancel() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_changed.notify_all();
    }

private:
    static HttpsAnswer exchange(HINTERNET request, const HttpsLimits &limits)
    {
        if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                0, 0, 0) ||
            !WinHttpReceiveResponse(request, nullptr))
            return {failureOf(GetLastError()), 0, {}};
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return {failureOf(GetLastError()), 0, {}};
        CappedBody body(limits.longestBody);
        char buffer[16384];
        for (;;) {
            DWORD read = 0;
            if (!WinHttpReadData(request, buffer, sizeof buffer, &read))
                return {failureOf(GetLastError()), 0, {}};
            if (read == 0)
                break;
            // WinHTTP reads any length: the limit is the program's.
            if (!body.take(std::string_view(buffer, read)))
                return {HttpsFailure::TooLarge, 0, {}};
        }
        return {HttpsFailure::None, int(status), std::move(body.body())};
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex: the request under way, and whether cancel() was called.
    HINTERNET m_request = nullptr;
    bool m_cancelled = false;
};

} // namespace

std::unique_ptr<HttpsGet> systemHttpsGet()
{
    return std::make_unique<WinHttpGet>();
}
