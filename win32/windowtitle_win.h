#pragma once

#include "common/output.h"

#include <windows.h>

// The window's title as an output: what other programs read with GetWindowTextW.
class WindowTitleOutput final : public CaptionOutput
{
public:
    explicit WindowTitleOutput(HWND window) : m_window(window) {}

private:
    std::optional<std::string> showCaption(const std::string &caption) override;

    HWND m_window;
};
