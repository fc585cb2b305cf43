#include "app/windowtitle.h"

#include <QWidget>

#include <windows.h>

void publishWindowTitle(QWidget &window, const QString &title)
{
    window.setWindowTitle(titleEscapedForQt(title));
    // Qt would put the application name in place of an empty title.
    SetWindowTextW(reinterpret_cast<HWND>(window.winId()),
                   reinterpret_cast<const wchar_t *>(title.utf16()));
}
