// HttpsGet with libcurl, whose OpenSSL build verifies against the system's CA store.
#include "common/httpsget.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

namespace {

struct EasyEnd
{
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct MultiEnd
{
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};

// What takeBytes fills during one get. tooLarge tells a transfer stopped by the cap from other
// write errors.
struct Receiving
{
    CappedBody body;
    bool tooLarge = false;
};

// libcurl calls this for each piece of the body. A return value other than the piece's size makes
// it fail the transfer.
size_t takeBytes(char *bytes, size_t size, size_t count, void *receiving)
{
    auto &into = *static_cast<Receiving *>(receiving);
    if (!into.body.take(std::string_view(bytes, size * count))) {
        into.tooLarge = true;
        return 0; // ends the transfer
    }
    return size * count;
}

HttpsFailure failureOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return HttpsFailure::None;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return HttpsFailure::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpsFailure::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return HttpsFailure::NotVerified;
    // The only protocol allowed is https, for the first address and for redirects alike.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpsFailure::RedirectToHttp;
    default:
        return HttpsFailure::Other;
    }
}

class CurlHttpsGet final : public HttpsGet
{
public:
    CurlHttpsGet() : m_multi(curl_multi_init()) {}

    HttpsAnswer get(const std::string &address, const std::string &userAgent,
                    const HttpsLimits &limits) override
    {
        // One easy handle for each GET; the multi handle stays, and with it the connections it
        // keeps for reuse.
        const std::unique_ptr<CURL, EasyEnd> easy(curl_easy_init());
        if (!easy || !m_multi)
            return {HttpsFailure::Other, 0, {}};
        Receiving receiving{CappedBody(limits.longestBody)};
        CURL *e = easy.get();
        curl_easy_setopt(e, CURLOPT_URL, address.c_str());
        curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        // A sixth redirect fails with a code that failureOf maps to Other.
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(limits.total.count()));
        // Refuses a body whose announced length is over the limit before it is downloaded;
        // takeBytes catches one that comes without a length.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.longestBody));
        // libcurl then uses no signals for its timeouts, which matters in a program with threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, takeBytes);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &receiving);

        // A multi handle must not be driven by two threads at once, so a second get waits here
        // until the first is done.
        const std::lock_guard lock(m_getting);
        curl_multi_add_handle(m_multi.get(), e);
        CURLcode result = CURLE_OK;
        for (;;) {
            // The flag is never set back, so after cancel() later gets on this object end here
            // too.
            if (m_cancelled) {
                curl_multi_remove_handle(m_multi.get(), e);
                return {HttpsFailure::Cancelled, 0, {}};
            }
            int running = 0;
            curl_multi_perform(m_multi.get(), &running);
            if (running == 0)
                break;
            // cancel() wakes this at once.
            curl_multi_poll(m_multi.get(), nullptr, 0, 1000, nullptr);
        }
        int left = 0;
        // The outcome of the transfer comes as a message, read before the handle is removed, which
        // would discard it.
        while (CURLMsg *message = curl_multi_info_read(m_multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == e)
                result = message->data.result;
        }
        curl_multi_remove_handle(m_multi.get(), e);
        // Before the general case: a stop by takeBytes arrives as a write error, which failureOf
        // would call Other.
        if (receiving.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            return {HttpsFailure::TooLarge, 0, {}};
        if (result != CURLE_OK)
            return {failureOf(result), 0, {}};
        // An HTTP error such as 404 is still None here; the caller tells it by the status.
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        return {HttpsFailure::None, int(status), std::move(receiving.body.body())};
    }

    void cancel() override
    {
        // The flag is set before the wakeup, so that the woken loop finds it. m_getting is not
        // taken: get holds it through the whole transfer, and cancel would wait for the very thing
        // it should end.
        m_cancelled = true;
        if (m_multi)
            curl_multi_wakeup(m_multi.get());
    }

private:
    const std::unique_ptr<CURLM, MultiEnd> m_multi;
    std::mutex m_getting;
    std::atomic<bool> m_cancelled = false;
};

} // namespace

std::unique_ptr<HttpsGet> systemHttpsGet()
{
    // Not safe while other threads use libcurl: done once, before the first GET.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return std::make_unique<CurlHttpsGet>();
}
