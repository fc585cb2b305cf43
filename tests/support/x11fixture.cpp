/*
 * Plays the part of other X clients for a test: it makes windows, sets, reads and deletes their
 * properties, and counts the changes made to them. All calls share one connection, opened by the
 * constructor. XCB only queues requests, so the methods that change something end by asking for
 * the input focus and dropping the answer: the server handles a connection's requests in order, so
 * that reply shows the change is done and visible to other connections.
 */
#include "x11fixture.h"

#include <cstdlib>
#include <cstring>

X11Fixture::X11Fixture()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        // Even a failed connect returns an object that has to be released; m_connection then stays
        // unset.
        xcb_disconnect(connection);
        return;
    }
    m_connection.reset(connection);
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t X11Fixture::atom(const char *name)
{
    // The 0 asks the server to create the atom if the name is new, so XCB_NONE comes back only
    // when the request fails.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection.get(),
        xcb_intern_atom(m_connection.get(), 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
}

xcb_window_t X11Fixture::createWindow(const QByteArray &className, const QByteArray &title,
                                      bool mapped, xcb_window_t parent)
{
    xcb_connection_t *c = m_connection.get();
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent == XCB_NONE ? m_root : parent, 0, 0,
                      50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // A null array leaves the property off the window, while an empty one still sets it, with an
    // empty class name or title.
    if (!className.isNull()) {
        // WM_CLASS holds two strings, instance and class, each ended by a zero byte: the class
        // "Foo" gives 8 + 1 + 3 + 1 = 13 bytes.
        const QByteArray wmClass =
            "instance" + QByteArray(1, '\0') + className + QByteArray(1, '\0');
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.constData());
    }
    if (!title.isNull()) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.constData());
    }
    if (mapped)
        xcb_map_window(c, window);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // wait until done
    return window;
}

void X11Fixture::destroyWindow(xcb_window_t window)
{
    xcb_destroy_window(m_connection.get(), window);
    free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()),
                                   nullptr));
}

void X11Fixture::setUtf8Property(xcb_window_t window, const char *name, const QByteArray &value)
{
    xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, window, atom(name),
                        atom("UTF8_STRING"), 8, uint32_t(value.size()), value.constData());
    free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()),
                                   nullptr));
}

void X11Fixture::setStringProperty(xcb_window_t window, xcb_atom_t property,
                                   const QByteArray &value)
{
    xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, window, property,
                        XCB_ATOM_STRING, 8, uint32_t(value.size()), value.constData());
    free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()),
                                   nullptr));
}

void X11Fixture::deleteProperty(xcb_window_t window, const char *name)
{
    xcb_delete_property(m_connection.get(), window, atom(name));
    free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()),
                                   nullptr));
}

void X11Fixture::reparent(xcb_window_t window, xcb_window_t parent)
{
    xcb_reparent_window(m_connection.get(), window, parent == XCB_NONE ? m_root : parent, 0, 0);
    free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()),
                                   nullptr));
}

QByteArray X11Fixture::property(xcb_window_t window, const char *name, xcb_atom_t *type)
{
    // The length counts 32-bit units, so up to 65536 * 4 = 262144 bytes are read, and a longer
    // value is cut there. A property that isn't set gives an empty value and the type XCB_NONE.
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(m_connection.get(),
                               xcb_get_property(m_connection.get(), 0, window, atom(name),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
                               nullptr);
    QByteArray value;
    if (reply) {
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
        // Without a reply the caller's variable keeps its old value.
        if (type)
            *type = reply->type;
    }
    std::free(reply);
    return value;
}

void X11Fixture::watchProperties(xcb_window_t window)
{
    // Event masks belong to each client, so this replaces only what this connection had selected
    // on the window. Changes made by other clients are reported as well.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection.get(), window, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()),
                                   nullptr));
}

// Counts the changes since the queue was last emptied, deletions included, and needs
// watchProperties on the window beforehand. Each call drains the whole queue, so events for other
// windows or properties are lost to later calls: to follow two properties, change and count them
// one after the other.
int X11Fixture::propertyChanges(xcb_window_t window, const char *name)
{
    const xcb_atom_t property = atom(name); // a round trip: every earlier event has arrived
    int changes = 0;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection.get())) {
        // The top bit marks events sent by another client with SendEvent; masking it off leaves
        // the plain event type.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            changes += notify->window == window && notify->atom == property;
        }
        std::free(event);
    }
    return changes;
}
