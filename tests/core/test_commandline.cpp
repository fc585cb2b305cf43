#include "common/commandline.h"

#include "printing.h"

#include <doctest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace doctest {

template <> struct StringMaker<CommandLine>
{
    static String convert(const CommandLine &commandLine)
    {
        const auto optional = [](const std::optional<std::string> &path) {
            return path ? StringMaker<std::string>::convert(*path) : String("none");
        };
        return String(commandLine.hidden ? "{hidden" : "{shown") + ", file " +
               optional(commandLine.nowPlayingFile) + ", cover " + optional(commandLine.coverFile) +
               (commandLine.nowPlayingFormat == NowPlayingFormat() ? ", default format"
                                                                   : ", a format") +
               ", fault " + StringMaker<std::string>::convert(commandLine.fault) + "}";
    }
};

} // namespace doctest

namespace {

NowPlayingFormat formatOf(std::string_view pattern)
{
    return std::get<NowPlayingFormat>(NowPlayingFormat::read(pattern));
}

const std::string kOptions = "\nOptions: hide, --now-playing-file=PATH, "
                             "--now-playing-format=TEMPLATE, --cover-file=PATH";
const std::string kPlaceholders =
    "\nPlaceholders: {text} {artist} {title} {album}, and {{ and }} for a brace";

CommandLine fault(std::string text)
{
    CommandLine commandLine;
    commandLine.fault = std::move(text);
    return commandLine;
}

} // namespace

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
        {"one dash is not an option of ours", {"-now-playing-file=np.txt"}, {}},
        {"blank before the option is not an option of ours", {" --now-playing-file=np.txt"}, {}},
        {"a cover file", {"--cover-file=/tmp/c.jpg"}, {.coverFile = "/tmp/c.jpg"}},
        {"a template",
         {"--now-playing-format=\xe2\x99\xab {title} by {artist}"},
         {.nowPlayingFormat = formatOf("\xe2\x99\xab {title} by {artist}")}},
        {"the last of two templates",
         {"--now-playing-format={album}", "--now-playing-format={title}"},
         {.nowPlayingFormat = formatOf("{title}")}},
        {"everything at once",
         {"--cover-file=c.png", "hide", "--now-playing-format={album}",
          "--now-playing-file=np.txt"},
         {true, "np.txt", formatOf("{album}"), "c.png"}},
        {"an unknown option",
         {"hide", "--verbose"},
         fault("quillcast: unknown option --verbose" + kOptions)},
        {"an option in capitals",
         {"--NOW-PLAYING-FILE=np.txt"},
         fault("quillcast: unknown option --NOW-PLAYING-FILE=np.txt" + kOptions)},
        {"no equals sign",
         {"--now-playing-file", "np.txt"},
         fault("quillcast: unknown option --now-playing-file" + kOptions)},
        {"two dashes alone", {"--"}, fault("quillcast: unknown option --" + kOptions)},
        {"no path after the equals sign",
         {"--now-playing-file="},
         fault("quillcast: --now-playing-file= needs a path after the equals sign" + kOptions)},
        {"no cover path",
         {"--cover-file="},
         fault("quillcast: --cover-file= needs a path after the equals sign" + kOptions)},
        {"an unknown placeholder",
         {"--now-playing-format={title} - {year}"},
         fault("quillcast: --now-playing-format: {year} is not a placeholder" + kPlaceholders)},
        {"an unclosed brace",
         {"--now-playing-format={title"},
         fault("quillcast: --now-playing-format: a \"{\" that is never closed after \"\"" +
               kPlaceholders)},
        {"the first fault is told",
         {"--x", "--now-playing-format={"},
         fault("quillcast: unknown option --x" + kOptions)},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const CommandLine commandLine = readCommandLine(row.arguments);
            // With a fault, the program starts with nothing of the rest.
            if (row.expected.fault.empty())
                CHECK(commandLine == row.expected);
            else
                CHECK(commandLine.fault == row.expected.fault);
        }
    }
}
