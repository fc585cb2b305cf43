#include "app/windowtitle.h"

#include <QWidget>

#include <windows.h>

void publishWindowTitle(QWidget &window, const QString &title)
{
    SetWindowTextW(reinterpret_cast<HWND>(window.winId()),
                   reinterpret_cast<const wchar_t *>(title.utf16()));
}
