#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// How long a GET may take, and how much it may bring.
struct HttpsLimits
{
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds total{10000};
    std::size_t longestBody = 1024 * 1024;
};

// Why a GET brought no answer.
enum class HttpsFailure
{
    None,
    Unreachable,    // no name, no route, refused
    TimedOut,       // past a limit of HttpsLimits
    NotVerified,    // the certificate does not verify for the name
    RedirectToHttp, // sent on to an address that is not https
    TooLarge,       // a body longer than HttpsLimits::longestBody
    Cancelled,      // HttpsGet::cancel
    Other,
};

// The status and the body of an answer; the failure when there was none.
struct HttpsAnswer
{
    HttpsFailure failure = HttpsFailure::None;
    int status = 0;
    std::string body;
};

// The body of an answer as it comes, up to a limit: the transports' one rule on what they read.
class CappedBody
{
public:
    explicit CappedBody(std::size_t longest) : m_longest(longest) {}
    // False, and nothing kept, once the body would pass the limit.
    bool take(std::string_view bytes)
    {
        if (bytes.size() > m_longest - m_body.size())
            return false;
        m_body.append(bytes);
        return true;
    }
    std::string &body() { return m_body; }

private:
    std::size_t m_longest;
    std::string m_body;
};

// One GET over HTTPS with the system's own TLS: certificates always verified against the
// system's store, redirects followed to https addresses alone.
class HttpsGet
{
public:
    virtual ~HttpsGet() = default;
    // Waits for the answer within `limits`.
    virtual HttpsAnswer get(const std::string &address, const std::string &userAgent,
                            const HttpsLimits &limits) = 0;
    // From another thread: the GET under way, and every later one, ends at once as Cancelled.
    virtual void cancel() = 0;
};

// libcurl on Linux, WinHTTP on Windows.
std::unique_ptr<HttpsGet> systemHttpsGet();
