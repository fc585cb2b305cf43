#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <netinet/in.h>

#include <xcb/xcb.h>

#include <curl/curl.h>

// The least any client must do for the reply: connect, send the request, read until the close.
// No parsing, no resolution: `to` is already an address.
bool plainSocketGet(const sockaddr_in &to, QByteArrayView request, QByteArray &reply);

// The same GET through libcurl's easy interface, asking for the request Quillcast sends.
class CurlGet
{
public:
    explicit CurlGet(QByteArray url);
    ~CurlGet();

    CurlGet(const CurlGet &) = delete;
    CurlGet &operator=(const CurlGet &) = delete;

    // A handle made and cleaned up for this one request.
    bool withNewHandle(QByteArray &body);
    // One handle kept for every request, with its caches.
    bool withReusedHandle(QByteArray &body);

private:
    CURL *newHandle(QByteArray &body) const;

    QByteArray m_url;
    curl_slist *m_headers = nullptr;
    CURL *m_reused = nullptr;
    QByteArray *m_reusedBody = nullptr;
};

// What a user would script: fetch with curl, cut the title out with sed, set it with xdotool.
QByteArray shellPassScript(QByteArrayView url, xcb_window_t window);
// Runs the script through /bin/sh; true when it exits with 0.
bool runShell(const QByteArray &script);
