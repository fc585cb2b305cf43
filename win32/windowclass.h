#pragma once

#include <string>

#include <windows.h>

// Registers the class of one of the program's windows: its icon, the arrow cursor and the
// dialog background, with `procedure` for its messages.
ATOM registerWindowClass(HINSTANCE instance, WNDPROC procedure, const wchar_t *className);

// The text of a window or control, in UTF-8.
std::string windowText(HWND window);
