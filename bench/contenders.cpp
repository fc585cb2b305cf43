#include "contenders.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char **environ;

bool plainSocketGet(const sockaddr_in &to, std::string_view request, std::string &reply)
{
    reply.clear();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    char buffer[16384];
    while (ok) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received == 0)
            break;
        ok = received > 0;
        if (ok)
            reply.append(buffer, std::size_t(received));
    }
    ::close(fd);
    return ok;
}

namespace {

size_t appendToBody(char *data, size_t size, size_t count, void *body)
{
    static_cast<std::string *>(body)->append(data, size * count);
    return size * count;
}

} // namespace

CurlGet::CurlGet(std::string url) : m_url(std::move(url))
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw std::runtime_error("libcurl cannot start");
    // The header lines Quillcast sends, and none of curl's own extras.
    for (const char *line : {"Keep-Alive: 300", "Connection: keep-alive", "Accept:"})
        m_headers = curl_slist_append(m_headers, line);
    m_reused = newHandle(m_reusedBody);
}

CurlGet::~CurlGet()
{
    curl_easy_cleanup(m_reused);
    curl_slist_free_all(m_headers);
    curl_global_cleanup();
}

CURL *CurlGet::newHandle(std::string &body) const
{
    CURL *handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; Synapse)");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendToBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    return handle;
}

bool CurlGet::withNewHandle(std::string &body)
{
    body.clear();
    CURL *handle = newHandle(body);
    const bool ok = curl_easy_perform(handle) == CURLE_OK;
    curl_easy_cleanup(handle);
    return ok;
}

bool CurlGet::withReusedHandle(std::string &body)
{
    m_reusedBody.clear();
    const bool ok = curl_easy_perform(m_reused) == CURLE_OK;
    body = m_reusedBody;
    return ok;
}

std::string shellPassScript(std::string_view url, xcb_window_t window)
{
    return "xdotool set_window --name \"$(curl -s 'http://" + std::string(url) +
           "' | sed -n 's/^<li>Title://p')\" " + std::to_string(window);
}

bool runShell(const std::string &script)
{
    const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
