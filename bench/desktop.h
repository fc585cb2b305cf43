#pragma once

#include <xcb/xcb.h>

#include <string>
#include <string_view>

// Top-level windows that other programs would own, made on a connection of their own.
class Desktop
{
public:
    Desktop();
    ~Desktop();

    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    // A window with WM_CLASS "instance\0class\0" and WM_NAME `title`, both as STRING.
    xcb_window_t openWindow(std::string_view instance, std::string_view windowClass,
                            std::string_view title);
    void closeWindow(xcb_window_t window);
    // Opens plain application windows until the root has `count` children in all.
    void fillTo(int count);
    // The children of the root window, whoever made them.
    int topLevelCount();
    // The window's WM_NAME as the server holds it now.
    std::string windowName(xcb_window_t window);

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    int m_filled = 0;
};
