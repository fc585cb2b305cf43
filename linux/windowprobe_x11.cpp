#include "core/windowprobe.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The probe keeps a picture of the desktop's top-level windows and of the client windows inside
// window-manager frames, and the X server tells it what changes. Asking every window on every
// probe would cost a few requests per window each second, however few of them ever change.

namespace {

template <typename Reply> struct FreeReply
{
    void operator()(Reply *reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

struct Disconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

bool equalsCaseless(std::string_view text, std::string_view name)
{
    return text.size() == name.size() &&
           std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(a) == lower(b);
           });
}

// Both media centers use their name as class and as title.
MediaCenter mediaCenterNamed(std::string_view text)
{
    if (equalsCaseless(text, "XBMC"))
        return MediaCenter::Xbmc;
    if (equalsCaseless(text, "Kodi"))
        return MediaCenter::Kodi;
    return MediaCenter::None;
}

std::string_view propertyText(const xcb_get_property_reply_t &reply)
{
    return {static_cast<const char *>(xcb_get_property_value(&reply)),
            std::size_t(xcb_get_property_value_length(&reply))};
}

// WM_CLASS holds "instance\0class\0"; the class is what FindWindow-style lookups compare.
std::string_view className(std::string_view wmClass)
{
    const std::size_t instanceEnd = wmClass.find('\0');
    if (instanceEnd == std::string_view::npos)
        return {};
    const std::string_view rest = wmClass.substr(instanceEnd + 1);
    return rest.substr(0, rest.find('\0'));
}

// What matters of one window's properties.
struct WindowFacts
{
    xcb_window_t parent = XCB_NONE;
    bool known = false;    // its properties have been read at least once
    bool hasClass = false; // a window without WM_CLASS is a frame; its children are the clients
    MediaCenter byClass = MediaCenter::None;
    bool hasNetWmName = false;
    MediaCenter byNetWmName = MediaCenter::None;
    MediaCenter byWmName = MediaCenter::None;

    // _NET_WM_NAME, where set, is the title; WM_NAME only stands in for it.
    MediaCenter mediaCenter() const
    {
        return (hasNetWmName ? byNetWmName : byWmName) == byClass ? byClass : MediaCenter::None;
    }
};

// The property requests about one window, sent before any reply is awaited.
struct PropertyQuery
{
    xcb_window_t window;
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
};

struct TreeQuery
{
    xcb_window_t window;
    xcb_query_tree_cookie_t cookie;
};

class X11MediaCenterProbe final : public MediaCenterProbe
{
public:
    X11MediaCenterProbe();
    MediaCenter runningMediaCenter() override;

private:
    xcb_atom_t internAtom(std::string_view name);
    void startWatching();
    void takeQueuedEvents(bool readSocket);
    void handleEvent(const xcb_generic_event_t &event);
    void catchUp();
    void track(xcb_window_t window, xcb_window_t parent);
    void forget(xcb_window_t window, bool stillExists);
    void forgetChildrenOf(xcb_window_t frame);
    void selectEvents(xcb_window_t window, uint32_t mask);
    bool watchesChildrenOf(xcb_window_t window) const;
    void readProperties(const PropertyQuery &query);
    ReplyPtr<xcb_get_property_reply_t> property(xcb_get_property_cookie_t cookie);

    Connection m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_netWmName = XCB_NONE;
    bool m_watching = false;
    // The root's children, and the children of those among them that are frames.
    std::unordered_map<xcb_window_t, WindowFacts> m_windows;
    // Those of them with a media center's class and title, wherever they are.
    std::unordered_map<xcb_window_t, MediaCenter> m_mediaCenters;
    std::unordered_set<xcb_window_t> m_stale; // properties to read again
    std::vector<xcb_window_t> m_treesToRead;  // the root or frames, whose children to learn
    // With an event loop running, changes are taken as they come, so that none pile up in the
    // X server between probes, for instance while polling is stopped.
    std::unique_ptr<QSocketNotifier> m_notifier;
};

X11MediaCenterProbe::X11MediaCenterProbe()
{
    int screenNumber = 0;
    Connection connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()))
        return; // no X display: XBMC cannot be running on it
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return;
    m_root = screens.data->root;
    m_connection = std::move(connection);
    m_netWmName = internAtom("_NET_WM_NAME");
    if (QCoreApplication::instance()) {
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection.get()),
                                                       QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
            takeQueuedEvents(true);
            // A broken connection reads as ready for ever: stop listening.
            if (xcb_connection_has_error(m_connection.get()))
                m_notifier->setEnabled(false);
        });
    }
}

xcb_atom_t X11MediaCenterProbe::internAtom(std::string_view name)
{
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection.get(),
        xcb_intern_atom(m_connection.get(), 0, uint16_t(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_NONE);
}

MediaCenter X11MediaCenterProbe::runningMediaCenter()
{
    if (!m_connection)
        return MediaCenter::None;
    startWatching();
    // Every change made before this call reaches us ahead of this reply: one round trip,
    // however many windows there are.
    std::free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()),
                                        nullptr));
    takeQueuedEvents(false);
    catchUp();
    if (xcb_connection_has_error(m_connection.get()))
        return MediaCenter::None;
    MediaCenter found = MediaCenter::None;
    for (const auto &[window, mediaCenter] : m_mediaCenters) {
        const xcb_window_t parent = m_windows.at(window).parent;
        if (parent != m_root && !watchesChildrenOf(parent))
            continue;
        if (mediaCenter == MediaCenter::Xbmc)
            return MediaCenter::Xbmc;
        found = mediaCenter;
    }
    return found;
}

void X11MediaCenterProbe::startWatching()
{
    if (m_watching)
        return;
    m_watching = true;
    // Watching starts before the first look, so that nothing falls between the two.
    selectEvents(m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    m_treesToRead.push_back(m_root);
}

void X11MediaCenterProbe::takeQueuedEvents(bool readSocket)
{
    xcb_connection_t *c = m_connection.get();
    while (xcb_generic_event_t *event =
               readSocket ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c)) {
        handleEvent(*event);
        std::free(event);
    }
}

void X11MediaCenterProbe::handleEvent(const xcb_generic_event_t &event)
{
    // Errors (response type 0) come from windows that vanished meanwhile; their destruction
    // is reported too. Mapping, moving and stacking do not matter.
    switch (event.response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        const auto &created = reinterpret_cast<const xcb_create_notify_event_t &>(event);
        if (created.parent == m_root || watchesChildrenOf(created.parent))
            track(created.window, created.parent);
        break;
    }
    case XCB_DESTROY_NOTIFY:
        forget(reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window, false);
        break;
    case XCB_REPARENT_NOTIFY: {
        const auto &moved = reinterpret_cast<const xcb_reparent_notify_event_t &>(event);
        // Both the old and the new parent report the move; the second report changes nothing.
        const auto known = m_windows.find(moved.window);
        if (known != m_windows.end() && known->second.parent == moved.parent)
            break;
        forget(moved.window, true);
        if (moved.parent == m_root || watchesChildrenOf(moved.parent))
            track(moved.window, moved.parent);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto &changed = reinterpret_cast<const xcb_property_notify_event_t &>(event);
        const auto found = m_windows.find(changed.window);
        if (found == m_windows.end())
            break;
        // Titles matter only on a window of a media center's class, and a new class has them
        // read anew: the busy titles of terminals and browsers, and our own, cost nothing.
        const bool titleChanged = changed.atom == XCB_ATOM_WM_NAME || changed.atom == m_netWmName;
        if (changed.atom == XCB_ATOM_WM_CLASS ||
            (titleChanged && (!found->second.known || found->second.byClass != MediaCenter::None)))
            m_stale.insert(changed.window);
        break;
    }
    default:
        break;
    }
}

// Reads what the events have made stale, and what that reading shows to be new, in rounds of
// pipelined requests, until the picture is whole again.
void X11MediaCenterProbe::catchUp()
{
    xcb_connection_t *c = m_connection.get();
    while (!m_stale.empty() || !m_treesToRead.empty()) {
        std::vector<PropertyQuery> propertyQueries;
        propertyQueries.reserve(m_stale.size());
        for (const xcb_window_t window : m_stale) {
            // WM_CLASS is "instance\0class\0"; a title longer than "XBMC" or "Kodi" cannot
            // match, so a few bytes do.
            propertyQueries.push_back({
                window,
                xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                xcb_get_property(c, 0, window, m_netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 2),
                xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 2),
            });
        }
        m_stale.clear();
        std::vector<TreeQuery> treeQueries;
        treeQueries.reserve(m_treesToRead.size());
        for (const xcb_window_t window : m_treesToRead)
            treeQueries.push_back({window, xcb_query_tree(c, window)});
        m_treesToRead.clear();

        // Every reply is read, so that none stays queued.
        for (const PropertyQuery &query : propertyQueries)
            readProperties(query);
        for (const TreeQuery &query : treeQueries) {
            const ReplyPtr<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(c, query.cookie, nullptr));
            if (!tree || (query.window != m_root && !watchesChildrenOf(query.window)))
                continue;
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                if (!m_windows.contains(children[i]))
                    track(children[i], query.window);
            }
        }
        takeQueuedEvents(false);
    }
}

void X11MediaCenterProbe::readProperties(const PropertyQuery &query)
{
    const auto wmClass = property(query.wmClass);
    const auto netWmName = property(query.netWmName);
    const auto wmName = property(query.wmName);
    const auto found = m_windows.find(query.window);
    if (found == m_windows.end())
        return; // gone while the replies were on their way
    WindowFacts &facts = found->second;
    const bool wasFrame = facts.known && !facts.hasClass;
    const auto titleNames = [](const xcb_get_property_reply_t *title) {
        return title && title->bytes_after == 0 ? mediaCenterNamed(propertyText(*title))
                                                : MediaCenter::None;
    };
    facts.known = true;
    facts.hasClass = wmClass != nullptr;
    facts.byClass =
        wmClass ? mediaCenterNamed(className(propertyText(*wmClass))) : MediaCenter::None;
    facts.hasNetWmName = netWmName != nullptr;
    facts.byNetWmName = titleNames(netWmName.get());
    facts.byWmName = titleNames(wmName.get());
    if (facts.mediaCenter() != MediaCenter::None)
        m_mediaCenters[query.window] = facts.mediaCenter();
    else
        m_mediaCenters.erase(query.window);

    if (facts.parent != m_root || wasFrame == !facts.hasClass)
        return;
    // A top-level window became a frame, or stopped being one: its children start or stop
    // counting. Watching starts before the look at its children.
    if (facts.hasClass) {
        selectEvents(query.window, XCB_EVENT_MASK_PROPERTY_CHANGE);
        forgetChildrenOf(query.window);
    } else {
        selectEvents(query.window,
                     XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
        m_treesToRead.push_back(query.window);
    }
}

ReplyPtr<xcb_get_property_reply_t> X11MediaCenterProbe::property(xcb_get_property_cookie_t cookie)
{
    ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection.get(), cookie, nullptr));
    if (reply && reply->type == XCB_NONE)
        reply.reset();
    return reply;
}

void X11MediaCenterProbe::track(xcb_window_t window, xcb_window_t parent)
{
    m_windows[window] = WindowFacts{parent};
    selectEvents(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
    m_stale.insert(window);
}

void X11MediaCenterProbe::forget(xcb_window_t window, bool stillExists)
{
    const auto found = m_windows.find(window);
    if (found == m_windows.end())
        return;
    const bool wasTopLevel = found->second.parent == m_root;
    m_windows.erase(found);
    m_mediaCenters.erase(window);
    m_stale.erase(window);
    if (wasTopLevel)
        forgetChildrenOf(window);
    if (stillExists)
        selectEvents(window, XCB_EVENT_MASK_NO_EVENT);
}

void X11MediaCenterProbe::forgetChildrenOf(xcb_window_t frame)
{
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (it->second.parent == frame) {
            selectEvents(it->first, XCB_EVENT_MASK_NO_EVENT);
            m_mediaCenters.erase(it->first);
            m_stale.erase(it->first);
            it = m_windows.erase(it);
        } else {
            ++it;
        }
    }
}

void X11MediaCenterProbe::selectEvents(xcb_window_t window, uint32_t mask)
{
    xcb_change_window_attributes(m_connection.get(), window, XCB_CW_EVENT_MASK, &mask);
}

bool X11MediaCenterProbe::watchesChildrenOf(xcb_window_t window) const
{
    const auto found = m_windows.find(window);
    return found != m_windows.end() && found->second.parent == m_root && found->second.known &&
           !found->second.hasClass;
}

} // namespace

std::unique_ptr<MediaCenterProbe> createMediaCenterProbe()
{
    return std::make_unique<X11MediaCenterProbe>();
}
