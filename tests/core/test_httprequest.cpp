/*
 * Checks the steps from typed settings to request bytes, without any network. currentlyPlayingUrl
 * joins host, port and path as plain text, parseUrl takes that text apart again, and requestBytes
 * writes the request from the result. Because the join changes nothing, odd input shows its effect
 * only in the parsing, so the tables feed settings through the join instead of writing URLs by
 * hand.
 */
#include "core/httprequest.h"

#include "printing.h"

#include <doctest.h>

#include <string>

namespace {

// Starts at the slash and includes the query: the URI that parsing yields when the host holds no
// slash of its own.
const std::string kPath = "/xbmcCmds/xbmcHttp?command=getcurrentlyplaying";

} // namespace

TEST_CASE("the URL joins host, port and the command path as typed")
{
    CHECK(currentlyPlayingUrl("localhost", "80") ==
          "localhost:80/xbmcCmds/xbmcHttp?command=getcurrentlyplaying");
    // Spaces stay where they were typed: the join neither trims nor escapes.
    CHECK(currentlyPlayingUrl(" my host ", " 80") ==
          " my host : 80/xbmcCmds/xbmcHttp?command=getcurrentlyplaying");
}

TEST_CASE("the URL rules read host, port and path from what the settings make")
{
    // The joined text explains the odd rows. Host "localhost:8080" with port "80" gives
    // "localhost:8080:80" before the path; the first colon ends the host, so the port is
    // "8080:80".
    const struct
    {
        const char *name;
        std::string host;
        std::string port;
        std::string expectedHost;
        std::string expectedPort;
        // With a slash in the host the typed port lands here: "xbmc.lan/sub:80" has no port before
        // its slash, so the expected port 80 in that row is the default for http, not the typed
        // one.
        std::string expectedUri;
        // Set when the host was bracketed. The brackets are dropped from the host, so this flag is
        // what tells that they belong back in the Host line.
        bool expectedIpv6;
    } rows[] = {
        {"the defaults give host, port and the command path", "localhost", "80", "localhost", "80",
         kPath, false},
        {"the port stays text, leading zeros and all", "xbmc.lan", "080", "xbmc.lan", "080", kPath,
         false},
        {"an empty host means localhost", "", "80", "localhost", "80", kPath, false},
        {"an http scheme in the host changes nothing", "http://xbmc.lan", "8080", "xbmc.lan",
         "8080", kPath, false},
        {"a colon in the host moves the rest into the port", "localhost:8080", "80", "localhost",
         "8080:80", kPath, false},
        {"a slash in the host moves the rest into the request path", "xbmc.lan/sub", "80",
         "xbmc.lan", "80", "/sub:80" + kPath, false},
        {"a bracketed host is an IPv6 address with its port after the bracket", "[::1]", "8080",
         "::1", "8080", kPath, true},
        {"credentials before an at sign are not part of the host", "user:pass@xbmc.lan", "80",
         "xbmc.lan", "80", kPath, false},
        {"an empty port stays empty", "localhost", "", "localhost", "", kPath, false},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const std::optional<HttpTarget> target =
                parseUrl(currentlyPlayingUrl(row.host, row.port));
            // Stops the row here if parsing failed, since the target is read through below.
            REQUIRE(target);
            CHECK(target->host == row.expectedHost);
            CHECK(target->port == row.expectedPort);
            CHECK(target->uri == row.expectedUri);
            CHECK(target->ipv6Literal == row.expectedIpv6);
        }
    }
}

TEST_CASE("encrypted schemes are refused")
{
    // The capitals show that the scheme is recognised whatever its case.
    const struct
    {
        const char *name;
        std::string host;
    } rows[] = {
        {"https", "https://xbmc.lan"},
        {"https in capitals", "HTTPS://xbmc.lan"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            // Refused while parsing, so a caller gets no target that it could send in the clear by
            // mistake.
            CHECK_FALSE(parseUrl(currentlyPlayingUrl(row.host, "80")));
        }
    }
}

TEST_CASE("the request bytes")
{
    const std::string requestLine = "GET " + kPath + " HTTP/1.0\r\n";
    // The same in all rows, so that only the Host and Authorization lines between request line and
    // tail differ.
    const std::string tail = "Keep-Alive: 300\r\n"
                             "Connection: keep-alive\r\n"
                             "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"
                             "\r\n";
    // Port 80 is left out of the Host line, but by its text: "080" is the same number and is still
    // named. Credentials are split at their colon before escapes are decoded, so "us%40er:p%3Ass"
    // becomes user "us@er" and password "p:ss", sent as "us@er:p:ss" in base64.
    const struct
    {
        const char *name;
        std::string host;
        std::string port;
        std::string expected;
    } rows[] = {
        {"the defaults", "localhost", "80", requestLine + "Host: localhost\r\n" + tail},
        {"another port is named in the Host line", "localhost", "8080",
         requestLine + "Host: localhost:8080\r\n" + tail},
        {"the port is named as typed", "localhost", "080",
         requestLine + "Host: localhost:080\r\n" + tail},
        {"an empty host is localhost", "", "80", requestLine + "Host: localhost\r\n" + tail},
        {"user and password go as basic authorization", "user:pass@xbmc.lan", "80",
         requestLine + "Host: xbmc.lan\r\nAuthorization: Basic dXNlcjpwYXNz\r\n" + tail},
        {"a user alone keeps the colon", "user@xbmc.lan", "80",
         requestLine + "Host: xbmc.lan\r\nAuthorization: Basic dXNlcjo=\r\n" + tail},
        {"escapes in the credentials are decoded", "us%40er:p%3Ass@xbmc.lan", "80",
         requestLine + "Host: xbmc.lan\r\nAuthorization: Basic dXNAZXI6cDpzcw==\r\n" + tail},
        {"an IPv6 host is bracketed in the Host line", "[::1]", "8080",
         requestLine + "Host: [::1]:8080\r\n" + tail},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const std::optional<HttpTarget> target =
                parseUrl(currentlyPlayingUrl(row.host, row.port));
            REQUIRE(target);
            // The whole request is compared, so a header added, lost or moved fails every row.
            CHECK(requestBytes(*target) == row.expected);
        }
    }
}
