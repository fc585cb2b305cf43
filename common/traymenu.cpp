#include "common/traymenu.h"

#include "common/windowtitle.h"

namespace {

std::u16string menuText(std::u16string text)
{
    for (size_t at = text.find(u'&'); at != std::u16string::npos; at = text.find(u'&', at + 2))
        text.insert(at, 1, u'&');
    return text;
}

// Each row of the menu: its command and its text in the state the menu is shown in. A later
// command is one row more.
struct TrayMenuRow
{
    TrayCommand command;
    std::u16string (*text)(const TrayState &state);
    bool separatorBefore;
};

constexpr TrayMenuRow kRows[] = {
    {TrayCommand::None, [](const TrayState &s) { return menuText(windowTitleText(s.caption)); },
     false},
    {TrayCommand::ShowHide,
     [](const TrayState &s) {
         return std::u16string(s.windowShown ? u"Hide Quillcast" : u"Show Quillcast");
     },
     true},
    {TrayCommand::StartStop,
     [](const TrayState &s) { return std::u16string(s.polling ? u"Stop" : u"Start"); }, false},
    {TrayCommand::Settings, [](const TrayState &) { return std::u16string(u"Settings\u2026"); },
     false},
    {TrayCommand::Quit, [](const TrayState &) { return std::u16string(u"Quit"); }, true},
};

} // namespace

std::vector<TrayMenuItem> trayMenuItems(const TrayState &state)
{
    std::vector<TrayMenuItem> items;
    for (const TrayMenuRow &row : kRows) {
        if (row.separatorBefore)
            items.push_back({TrayCommand::None, {}, false, true});
        items.push_back({row.command, row.text(state), row.command != TrayCommand::None});
    }
    return items;
}

std::u16string trayTooltip(std::string_view caption, std::size_t limit)
{
    std::u16string text = windowTitleText(caption);
    if (limit == 0 || text.size() <= limit)
        return text;
    size_t kept = limit - 1;
    // A high surrogate whose partner would be cut off goes with it.
    if (kept > 0 && text[kept - 1] >= 0xD800 && text[kept - 1] < 0xDC00)
        --kept;
    text.resize(kept);
    return text + u'\u2026';
}
