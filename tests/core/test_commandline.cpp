#include "app/commandline.h"

#include "printing.h"

#include <doctest.h>

#include <optional>
#include <string>
#include <vector>

namespace doctest {

template <> struct StringMaker<CommandLine>
{
    static String convert(const CommandLine &commandLine)
    {
        return String(commandLine.hidden ? "{hidden, " : "{shown, ") +
               (commandLine.nowPlayingFile
                    ? StringMaker<std::string>::convert(*commandLine.nowPlayingFile)
                    : String("no file")) +
               "}";
    }
};

} // namespace doctest

TEST_CASE("readCommandLine")
{
    const struct
    {
        const char *name;
        std::vector<std::string> arguments;
        CommandLine expected;
    } rows[] = {
        {"no arguments", {}, {}},
        {"hide alone", {"hide"}, {true, {}}},
        {"hide among toolkit options", {"-style", "fusion", "hide", "x"}, {true, {}}},
        {"hide last", {"a", "b", "hide"}, {true, {}}},
        {"Hide in capitals", {"Hide"}, {}},
        {"a dash before hide", {"-hide"}, {}},
        {"hide with a blank", {"hide "}, {}},
        {"a file", {"--now-playing-file=/tmp/np.txt"}, {false, "/tmp/np.txt"}},
        {"a file and hide", {"hide", "--now-playing-file=np.txt"}, {true, "np.txt"}},
        {"non-ASCII bytes kept as they are",
         {"--now-playing-file=/home/\xc3\xa9mile/\xff.txt"},
         {false, "/home/\xc3\xa9mile/\xff.txt"}},
        {"equals sign and blanks in the path",
         {"--now-playing-file=/a=b/now playing.txt"},
         {false, "/a=b/now playing.txt"}},
        {"the last of two files", {"--now-playing-file=a", "--now-playing-file=b"}, {false, "b"}},
        {"no path after the equals sign", {"--now-playing-file="}, {}},
        {"no equals sign", {"--now-playing-file"}, {}},
        {"the path as the next argument", {"--now-playing-file", "/tmp/np.txt"}, {}},
        {"one dash", {"-now-playing-file=np.txt"}, {}},
        {"in capitals", {"--NOW-PLAYING-FILE=np.txt"}, {}},
        {"blank before the option", {" --now-playing-file=np.txt"}, {}},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        CHECK(readCommandLine(row.arguments) == row.expected);
    }
}
