#include "desktop.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// Waits until the server has handled every request sent so far.
void sync(xcb_connection_t *connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

Desktop::Desktop()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection))
        throw std::runtime_error("no X display (DISPLAY unset?)");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    m_screen = screens.data;
}

Desktop::~Desktop()
{
    xcb_disconnect(m_connection);
}

xcb_window_t Desktop::openWindow(std::string_view instance, std::string_view windowClass,
                                 std::string_view title)
{
    const xcb_window_t window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, 0, nullptr);
    std::string wmClass(instance);
    wmClass.append(1, '\0').append(windowClass).append(1, '\0');
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.data());
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, uint32_t(title.size()), title.data());
    xcb_map_window(m_connection, window);
    sync(m_connection);
    return window;
}

void Desktop::closeWindow(xcb_window_t window)
{
    xcb_destroy_window(m_connection, window);
    sync(m_connection);
}

void Desktop::fillTo(int count)
{
    for (int have = topLevelCount(); have < count; ++have) {
        const std::string title = "Document " + std::to_string(++m_filled) + " - Editor";
        openWindow("editor", "Editor", title);
    }
}

int Desktop::topLevelCount()
{
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_screen->root), nullptr),
        &std::free);
    return tree ? xcb_query_tree_children_length(tree.get()) : 0;
}

std::string Desktop::windowName(xcb_window_t window)
{
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr),
        &std::free);
    if (!reply)
        return {};
    return {static_cast<const char *>(xcb_get_property_value(reply.get())),
            std::size_t(xcb_get_property_value_length(reply.get()))};
}
