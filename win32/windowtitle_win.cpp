#include "win32/windowtitle_win.h"

#include "common/windowtitle.h"

std::optional<std::string> WindowTitleOutput::showCaption(const std::string &caption)
{
    const std::u16string title = windowTitleText(caption);
    SetWindowTextW(m_window, reinterpret_cast<const wchar_t *>(title.c_str()));
    return std::nullopt;
}
