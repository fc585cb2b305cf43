// ping-window WINDOW SECONDS LIMIT_MS: for SECONDS, asks WINDOW again and again whether its
// program still responds, with the _NET_WM_PING message a window manager sends before it offers
// to kill a frozen program. Each ping must be answered within LIMIT_MS. Prints the longest wait
// for an answer in milliseconds; fails when one came late or never.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return result;
}

unsigned long number(const char *text)
{
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    return *end == '\0' ? value : 0;
}

// Waits until `deadline` for the answer to the ping stamped `stamp`, which the program sends to
// the root window.
bool answered(xcb_connection_t *connection, xcb_atom_t ping, uint32_t stamp,
              Clock::time_point deadline)
{
    while (true) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event,
                                                                                   &std::free);
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->data.data32[0] == ping && message->data.data32[1] == stamp)
                return true;
        }
        if (xcb_connection_has_error(connection))
            return false;
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&entry, 1, int(left));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const xcb_window_t window = argc == 4 ? xcb_window_t(number(argv[1])) : 0;
    const unsigned long seconds = argc == 4 ? number(argv[2]) : 0;
    const milliseconds limit(argc == 4 ? number(argv[3]) : 0);
    if (window == 0 || seconds == 0 || limit.count() == 0) {
        std::fprintf(stderr, "usage: ping-window WINDOW-ID SECONDS LIMIT_MS\n");
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "ping-window: cannot open the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Answers go to the root window, for the window manager. Programs pick the events they go
    // out as differently (Qt as structure notification), so listen for either.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");

    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    milliseconds longest{0};
    for (uint32_t stamp = 1; Clock::now() < end; ++stamp) {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = ping;
        message.data.data32[1] = stamp;
        message.data.data32[2] = window;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(connection);
        const Clock::time_point sent = Clock::now();
        const bool inTime = answered(connection, ping, stamp, sent + limit);
        const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
        longest = std::max(longest, waited);
        if (!inTime) {
            std::fprintf(stderr, "ping-window: no answer within %lld ms\n",
                         static_cast<long long>(limit.count()));
            xcb_disconnect(connection);
            return 1;
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    std::printf("%lld\n", static_cast<long long>(longest.count()));
    xcb_disconnect(connection);
    return 0;
}
