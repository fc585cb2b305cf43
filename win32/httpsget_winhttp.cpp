// HttpsGet with WinHTTP, a system DLL, whose TLS verifies against the system's certificates.
// The exchange runs asynchronously, so that the wait for it ends at the deadline or at cancel()
// whatever WinHTTP is waiting for: closing a handle does not end a synchronous call under Wine.
#include "common/httpsget.h"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <mutex>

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

// One request's state, shared with WinHTTP's callbacks, which may come after get() returned:
// each request holds it until WinHTTP tells that its handle is closing.
struct Exchange
{
    explicit Exchange(std::size_t longestBody) : body(longestBody) {}

    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex.
    bool done = false;
    bool cancelled = false;
    HttpsAnswer answer;
    // Only WinHTTP's callbacks touch these, one at a time.
    CappedBody body;
    char buffer[16384];

    void finish(HttpsFailure failure, int status = 0)
    {
        {
            const std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
            answer = {failure, status,
                      failure == HttpsFailure::None ? std::move(body.body()) : std::string()};
        }
        changed.notify_all();
    }
};
using Holder = std::shared_ptr<Exchange>;

void CALLBACK onStatus(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID information,
                       DWORD length)
{
    auto *holder = reinterpret_cast<Holder *>(context);
    if (!holder)
        return;
    Exchange &exchange = **holder;
    // The next step, or the end with why when it cannot be taken.
    const auto step = [&](BOOL taken) {
        if (!taken)
            exchange.finish(failureOf(GetLastError()));
    };
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        step(WinHttpReceiveResponse(request, nullptr));
        break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
        DWORD code = 0;
        DWORD size = sizeof code;
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &code, &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
            step(FALSE);
            break;
        }
        {
            const std::lock_guard lock(exchange.mutex);
            exchange.answer.status = int(code);
        }
        step(WinHttpQueryDataAvailable(request, nullptr));
        break;
    }
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
        const DWORD available = *static_cast<DWORD *>(information);
        if (available == 0) {
            int code = 0;
            {
                const std::lock_guard lock(exchange.mutex);
                code = exchange.answer.status;
            }
            exchange.finish(HttpsFailure::None, code);
            break;
        }
        step(WinHttpReadData(request, exchange.buffer,
                             std::min<DWORD>(available, sizeof exchange.buffer), nullptr));
        break;
    }
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        // WinHTTP reads any length: the limit is the program's.
        if (!exchange.body.take(std::string_view(exchange.buffer, length))) {
            exchange.finish(HttpsFailure::TooLarge);
            break;
        }
        step(WinHttpQueryDataAvailable(request, nullptr));
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        exchange.finish(failureOf(static_cast<WINHTTP_ASYNC_RESULT *>(information)->dwError));
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        delete holder;
        break;
    default:
        break;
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
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                         WINHTTP_FLAG_ASYNC));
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

        const auto exchange = std::make_shared<Exchange>(limits.longestBody);
        // Freed by the callback once the request's handle is closing.
        auto *holder = new Holder(exchange);
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder);
        if (WinHttpSetStatusCallback(request.get(), onStatus,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                         WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK ||
            !WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context,
                              sizeof context)) {
            delete holder;
            return {HttpsFailure::Other, 0, {}};
        }
        {
            const std::lock_guard lock(m_mutex);
            if (m_cancelled)
                return {HttpsFailure::Cancelled, 0, {}};
            m_current = exchange;
        }
        if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                WINHTTP_NO_REQUEST_DATA, 0, 0, context))
            exchange->finish(failureOf(GetLastError()));

        HttpsAnswer answer;
        {
            std::unique_lock lock(exchange->mutex);
            const bool ended = exchange->changed.wait_until(
                lock, deadline, [&] { return exchange->done || exchange->cancelled; });
            answer = !ended                ? HttpsAnswer{HttpsFailure::TimedOut, 0, {}}
                     : exchange->cancelled ? HttpsAnswer{HttpsFailure::Cancelled, 0, {}}
                                           : std::move(exchange->answer);
        }
        {
            const std::lock_guard lock(m_mutex);
            m_current.reset();
        }
        return answer;
    }

    void cancel() override
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        if (m_current) {
            {
                const std::lock_guard exchangeLock(m_current->mutex);
                m_current->cancelled = true;
            }
            m_current->changed.notify_all();
        }
    }

private:
    std::mutex m_mutex;
    // Guarded by m_mutex: the exchange under way, and whether cancel() was called.
    std::shared_ptr<Exchange> m_current;
    bool m_cancelled = false;
};

} // namespace

std::unique_ptr<HttpsGet> systemHttpsGet()
{
    return std::make_unique<WinHttpGet>();
}
