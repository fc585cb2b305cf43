#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <memory>

// A connection of the test's own to the X server, as any other program on the desktop has.
class X11Fixture
{
public:
    X11Fixture();

    bool connected() const { return m_connection != nullptr; }

    // A window with the given WM_CLASS class part and title; a parent of XCB_NONE means the root.
    xcb_window_t createWindow(const QByteArray &className, const QByteArray &title, bool mapped,
                              xcb_window_t parent = XCB_NONE);
    void destroyWindow(xcb_window_t window);
    void setUtf8Property(xcb_window_t window, const char *name, const QByteArray &value);
    void setStringProperty(xcb_window_t window, xcb_atom_t property, const QByteArray &value);
    void deleteProperty(xcb_window_t window, const char *name);
    void reparent(xcb_window_t window, xcb_window_t parent);

    // A property's bytes exactly as stored; `type` receives the property's type.
    QByteArray property(xcb_window_t window, const char *name, xcb_atom_t *type = nullptr);
    xcb_atom_t atom(const char *name);

    // Starts noting changes of the window's properties, as a reader of its title would.
    void watchProperties(xcb_window_t window);
    // How often the property changed since the last call.
    int propertyChanges(xcb_window_t window, const char *name);

private:
    struct Disconnect
    {
        void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
    };
    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    xcb_window_t m_root = XCB_NONE;
};
