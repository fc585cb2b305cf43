#include "common/secondstart.h"

#include <doctest.h>

#include <string>
#include <vector>

TEST_CASE("what a start does while a Quillcast already runs, by its command line")
{
    using Ask = SecondStart::Ask;
    const struct
    {
        const char *name;
        std::vector<std::string> arguments;
        SecondStart answer;
    } rows[] = {
        {"no option shows the running one's window",
         {},
         {Ask::ShowWindow, "quillcast: Quillcast already runs; its window is shown", 0}},
        {"a launcher's own word changes nothing of that",
         {"%U"},
         {Ask::ShowWindow, "quillcast: Quillcast already runs; its window is shown", 0}},
        {"--settings shows its settings window",
         {"--settings"},
         {Ask::ShowSettings, "quillcast: Quillcast already runs; its settings window is shown", 0}},
        {"hide and --settings show the settings window too",
         {"hide", "--settings"},
         {Ask::ShowSettings, "quillcast: Quillcast already runs; its settings window is shown", 0}},
        {"hide alone, as at login, leaves the running one as it is",
         {"hide"},
         {Ask::Nothing, "quillcast: Quillcast already runs", 0}},
        {"--print is not passed on, and the start fails",
         {"--print"},
         {Ask::Nothing,
          "quillcast: Quillcast already runs, and --print acts only when it starts: quit it "
          "first (Quit in its menu), or set the outputs in its settings window",
          1}},
        {"each output's option is named, in the order of --help",
         {"--now-playing-file=/tmp/np.txt", "--overlay", "--settings"},
         {Ask::Nothing,
          "quillcast: Quillcast already runs, and --overlay, --now-playing-file act only when it "
          "starts: quit it first (Quit in its menu), or set the outputs in its settings window",
          1}},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const CommandLine commandLine = readCommandLine(row.arguments);
            REQUIRE(commandLine.fault.empty());
            CHECK(secondStart(commandLine) == row.answer);
        }
    }
}
