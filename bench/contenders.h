#pragma once

#include <netinet/in.h>

#include <xcb/xcb.h>

#include <curl/curl.h>

#include <string>
#include <string_view>

// The least any client must do for the reply: connect, send the request, read until the close.
// No parsing, no resolution: `to` is already an address.
bool plainSocketGet(const sockaddr_in &to, std::string_view request, std::string &reply);

// The same GET through libcurl's easy interface, asking for the request Quillcast sends.
class CurlGet
{
public:
    explicit CurlGet(std::string url);
    ~CurlGet();

    CurlGet(const CurlGet &) = delete;
    CurlGet &operator=(const CurlGet &) = delete;

    // A handle made and cleaned up for this one request.
    bool withNewHandle(std::string &body);
    // One handle kept for every request, with its caches.
    bool withReusedHandle(std::string &body);

private:
    CURL *newHandle(std::string &body) const;

    std::string m_url;
    curl_slist *m_headers = nullptr;
    CURL *m_reused = nullptr;
    std::string m_reusedBody;
};

// What a user would script: fetch with curl, cut the title out with sed, set it with xdotool.
std::string shellPassScript(std::string_view url, xcb_window_t window);
// Runs the script through /bin/sh; true when it exits with 0.
bool runShell(const std::string &script);
