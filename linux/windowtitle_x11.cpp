#include "linux/windowtitle_x11.h"

#include "common/windowtitle.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_NONE);
}

} // namespace

void publishWindowTitle(QWidget &window, const QString &title)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        window.setWindowTitle(title); // not on X11: Qt's title is the best there is
        return;
    }
    xcb_connection_t *connection = x11->connection();
    static const xcb_atom_t netWmName = internAtom(connection, "_NET_WM_NAME");
    static const xcb_atom_t utf8String = internAtom(connection, "UTF8_STRING");
    const QByteArray utf8 = title.toUtf8();
    const auto xWindow = xcb_window_t(window.winId());
    for (const xcb_atom_t property : {netWmName, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xWindow, property, utf8String, 8,
                            uint32_t(utf8.size()), utf8.constData());
    }
    xcb_flush(connection);
}

std::optional<std::string> WindowTitleOutput::showCaption(const std::string &caption)
{
    publishWindowTitle(m_window, QString::fromStdU16String(windowTitleText(caption)));
    return std::nullopt;
}
