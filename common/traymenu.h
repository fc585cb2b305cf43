#pragma once

#include "common/output.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a choice in the notification area's menu asks of the program.
enum class TrayCommand
{
    None, // the now-playing line: shown, never chosen
    ShowHide,
    StartStop,
    Settings,
    Quit,
};

// One line of the menu, as both systems take it: UTF-16, "&" doubled so that it shows as itself.
// A separator has no text.
struct TrayMenuItem
{
    TrayCommand command;
    std::u16string text;
    bool enabled;
    bool separator = false;

    bool operator==(const TrayMenuItem &) const = default;
};

// What the menu shows depends on.
struct TrayState
{
    std::string caption; // the media center's bytes, as NowPlaying::text holds them
    bool windowShown;
    bool polling;
};

// The menu, top to bottom: what plays (disabled), Show or Hide, Stop or Start, Settings…, Quit.
std::vector<TrayMenuItem> trayMenuItems(const TrayState &state);

// The icon's tooltip: the caption as the title shows it, cut to `limit` UTF-16 units (the last of
// them an ellipsis when cut), never inside a surrogate pair. A limit of 0 means none.
std::u16string trayTooltip(std::string_view caption, std::size_t limit);

// What each program's notification-area icon takes from the controller.
class TrayIcon
{
public:
    // A new caption: the tooltip and the menu's first line follow it.
    virtual void showCaption(const std::string &caption) = 0;

protected:
    ~TrayIcon() = default;
};

// The icon as an output: it hears of the caption only when it changes.
class TrayIconOutput final : public CaptionOutput
{
public:
    explicit TrayIconOutput(TrayIcon &icon) : m_icon(icon) {}

private:
    std::optional<std::string> showCaption(const std::string &caption) override
    {
        m_icon.showCaption(caption);
        return std::nullopt;
    }

    TrayIcon &m_icon;
};
