#include "nowplaying/windowprobe.h"

#include <QByteArrayView>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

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

bool equalsXbmc(QByteArrayView text)
{
    return text.size() == 4 && qstrnicmp(text.data(), "XBMC", 4) == 0;
}

QByteArrayView propertyText(const xcb_get_property_reply_t &reply)
{
    return {static_cast<const char *>(xcb_get_property_value(&reply)),
            xcb_get_property_value_length(&reply)};
}

// WM_CLASS holds "instance\0class\0"; the class is what FindWindow-style lookups compare.
QByteArrayView className(QByteArrayView wmClass)
{
    const qsizetype instanceEnd = wmClass.indexOf('\0');
    if (instanceEnd < 0)
        return {};
    const QByteArrayView rest = wmClass.sliced(instanceEnd + 1);
    const qsizetype classEnd = rest.indexOf('\0');
    return classEnd >= 0 ? rest.first(classEnd) : rest;
}

bool isXbmcWindow(const xcb_get_property_reply_t *wmClass, const xcb_get_property_reply_t *title)
{
    return wmClass && title && title->bytes_after == 0 &&
           equalsXbmc(className(propertyText(*wmClass))) && equalsXbmc(propertyText(*title));
}

// The requests about one window, sent before any reply is awaited.
struct WindowQuery
{
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
    xcb_query_tree_cookie_t tree;
};

class X11XbmcWindowProbe final : public XbmcWindowProbe
{
public:
    X11XbmcWindowProbe();
    bool xbmcWindowExists() override;

private:
    xcb_atom_t internAtom(QByteArrayView name);
    WindowQuery sendQuery(xcb_window_t window, bool withTree);
    ReplyPtr<xcb_get_property_reply_t> property(xcb_get_property_cookie_t cookie);
    std::vector<xcb_window_t> children(xcb_query_tree_cookie_t cookie);

    Connection m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_netWmName = XCB_NONE;
};

X11XbmcWindowProbe::X11XbmcWindowProbe()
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
}

xcb_atom_t X11XbmcWindowProbe::internAtom(QByteArrayView name)
{
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection.get(),
        xcb_intern_atom(m_connection.get(), 0, uint16_t(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_NONE);
}

WindowQuery X11XbmcWindowProbe::sendQuery(xcb_window_t window, bool withTree)
{
    xcb_connection_t *c = m_connection.get();
    // WM_CLASS is "instance\0class\0"; a title longer than "XBMC" cannot match, so a few bytes do.
    return {
        xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
        xcb_get_property(c, 0, window, m_netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 2),
        xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 2),
        withTree ? xcb_query_tree(c, window) : xcb_query_tree_cookie_t{0},
    };
}

ReplyPtr<xcb_get_property_reply_t> X11XbmcWindowProbe::property(xcb_get_property_cookie_t cookie)
{
    ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection.get(), cookie, nullptr));
    if (reply && reply->type == XCB_NONE)
        reply.reset();
    return reply;
}

std::vector<xcb_window_t> X11XbmcWindowProbe::children(xcb_query_tree_cookie_t cookie)
{
    const ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection.get(), cookie, nullptr));
    if (!tree)
        return {};
    const xcb_window_t *first = xcb_query_tree_children(tree.get());
    return {first, first + xcb_query_tree_children_length(tree.get())};
}

bool X11XbmcWindowProbe::xbmcWindowExists()
{
    if (!m_connection)
        return false;

    // Round one: the root's children. Round two: what each of them is, and what they hold.
    // Round three: the client windows inside window-manager frames, which carry no WM_CLASS.
    std::vector<xcb_window_t> candidates = children(xcb_query_tree(m_connection.get(), m_root));
    bool found = false;
    for (const bool lookInsideFrames : {true, false}) {
        std::vector<WindowQuery> queries;
        queries.reserve(candidates.size());
        for (const xcb_window_t window : candidates)
            queries.push_back(sendQuery(window, lookInsideFrames));

        std::vector<xcb_window_t> framed;
        for (const WindowQuery &query : queries) {
            const auto wmClass = property(query.wmClass);
            const auto netWmName = property(query.netWmName);
            const auto wmName = property(query.wmName);
            if (lookInsideFrames) {
                std::vector<xcb_window_t> inside = children(query.tree);
                if (!wmClass)
                    framed.insert(framed.end(), inside.begin(), inside.end());
            }
            // Every reply is read, also after a match, so that none stays queued.
            found =
                found || isXbmcWindow(wmClass.get(), netWmName ? netWmName.get() : wmName.get());
        }
        if (found)
            return true;
        candidates = std::move(framed);
    }
    return false;
}

} // namespace

std::unique_ptr<XbmcWindowProbe> createXbmcWindowProbe()
{
    return std::make_unique<X11XbmcWindowProbe>();
}
