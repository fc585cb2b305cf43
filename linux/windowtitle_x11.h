#pragma once

#include "common/output.h"

#include <QString>

class QWidget;

// Sets what other programs read as the window's title to exactly `title`, in one write. This
// goes around Qt, whose titles get the application name when empty and lose "[*]".
void publishWindowTitle(QWidget &window, const QString &title);

// The window's title as an output: what other programs on the desktop read.
class WindowTitleOutput final : public CaptionOutput
{
public:
    explicit WindowTitleOutput(QWidget &window) : m_window(window) {}

private:
    std::optional<std::string> showCaption(const std::string &caption) override;

    QWidget &m_window;
};
