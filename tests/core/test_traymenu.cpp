#include "outputfeed.h"

#include "common/traymenu.h"

#include "printing.h"

#include <doctest.h>

#include <string>
#include <vector>

namespace {

// The menu's lines as a reader sees them: a separator as "--", a disabled line in brackets.
std::vector<std::u16string> lines(const std::vector<TrayMenuItem> &items)
{
    std::vector<std::u16string> shown;
    for (const TrayMenuItem &item : items)
        shown.push_back(item.separator ? u"--"
                        : item.enabled ? item.text
                                       : u"[" + item.text + u"]");
    return shown;
}

std::vector<TrayCommand> commands(const std::vector<TrayMenuItem> &items)
{
    std::vector<TrayCommand> chosen;
    for (const TrayMenuItem &item : items) {
        if (item.enabled)
            chosen.push_back(item.command);
    }
    return chosen;
}

} // namespace

TEST_CASE("the notification area's menu in each state of the window and of polling")
{
    const struct
    {
        const char *name;
        TrayState state;
        std::vector<std::u16string> lines;
    } rows[] = {
        {"hidden and polling: Show and Stop",
         {"Band - Song", false, true},
         {u"[Band - Song]", u"--", u"Show Quillcast", u"Stop", u"Settings\u2026", u"--", u"Quit"}},
        {"shown and stopped: Hide and Start",
         {"Band - Song", true, false},
         {u"[Band - Song]", u"--", u"Hide Quillcast", u"Start", u"Settings\u2026", u"--", u"Quit"}},
        {"nothing plays: the product name on top",
         {"Quillcast", false, true},
         {u"[Quillcast]", u"--", u"Show Quillcast", u"Stop", u"Settings\u2026", u"--", u"Quit"}},
        {"an ampersand in what plays shows as itself, not as a shortcut",
         {"Simon & Garfunkel - Mrs. Robinson && more", true, true},
         {u"[Simon && Garfunkel - Mrs. Robinson &&&& more]", u"--", u"Hide Quillcast", u"Stop",
          u"Settings\u2026", u"--", u"Quit"}},
        {"what plays is decoded as the title is, a bad byte as a question mark",
         {"Sigur R\xc3\xb3s - Caf\xe9", true, true},
         {u"[Sigur R\u00f3s - Caf?]", u"--", u"Hide Quillcast", u"Stop", u"Settings\u2026", u"--",
          u"Quit"}},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            CHECK(lines(trayMenuItems(row.state)) == row.lines);
        }
    }
}

TEST_CASE("only the now-playing line and the separators cannot be chosen, and each command once")
{
    const std::vector<TrayMenuItem> items = trayMenuItems({"Band - Song", false, true});
    CHECK(commands(items) == std::vector<TrayCommand>{TrayCommand::ShowHide, TrayCommand::StartStop,
                                                      TrayCommand::Settings, TrayCommand::Quit});
    CHECK(items.front().command == TrayCommand::None);
}

TEST_CASE("the tooltip is the title, cut to what the system shows")
{
    const std::string long128(128, 'a');
    const struct
    {
        const char *name;
        std::string caption;
        size_t limit;
        std::u16string tooltip;
    } rows[] = {
        {"a short text is whole", "Band - Song", 127, u"Band - Song"},
        {"127 characters fit exactly", std::string(127, 'a'), 127, std::u16string(127, u'a')},
        {"128 characters lose the last two to an ellipsis", long128, 127,
         std::u16string(126, u'a') + u"\u2026"},
        {"a pair of surrogates is never split by the cut",
         std::string(125, 'a') + "\xf0\x9f\x8e\xb5" + "bb", 127,
         std::u16string(125, u'a') + u"\u2026"},
        {"a pair that fits before the cut is kept",
         std::string(124, 'a') + "\xf0\x9f\x8e\xb5" + "bb", 127,
         std::u16string(124, u'a') + u"\U0001F3B5" + u"\u2026"},
        {"no limit keeps it all", long128, 0, std::u16string(128, u'a')},
        {"the ampersand is not doubled in a tooltip", "A & B", 127, u"A & B"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const std::u16string tooltip = trayTooltip(row.caption, row.limit);
            CHECK(tooltip == row.tooltip);
            CHECK(tooltip.size() <= (row.limit ? row.limit : tooltip.size()));
        }
    }
}

namespace {

struct CountingIcon final : TrayIcon
{
    std::vector<std::string> shown;
    void showCaption(const std::string &caption) override { shown.push_back(caption); }
};

} // namespace

TEST_CASE("the icon hears of the caption only when it changes")
{
    CountingIcon icon;
    TrayIconOutput output(icon);
    OutputFeed feed(output);
    NowPlaying playing;
    playing.text = "Band - Song";
    for (int second = 0; second < 100; ++second) {
        playing.progress = Progress{std::chrono::seconds(second), std::chrono::seconds(200), 1.0,
                                    Progress::Clock::now()};
        CHECK_FALSE(feed(playing));
    }
    playing.text = "Band - Next";
    feed(playing);
    CHECK(icon.shown == std::vector<std::string>{"Band - Song", "Band - Next"});
}
