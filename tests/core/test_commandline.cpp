#include "common/commandline.h"

#include "printing.h"

#include <doctest.h>

#include <optional>
#include <regex>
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
               (commandLine.print ? ", print" : "") +
               (commandLine.overlay ? ", overlay " + StringMaker<std::string>::convert(
                                                         commandLine.overlay->hostText() + ":" +
                                                         std::to_string(commandLine.overlay->port))
                                    : String()) +
               ", discord " + optional(commandLine.discordApplicationId) +
               (commandLine.discordStatus
                    ? ", status " + String(std::to_string(int(*commandLine.discordStatus)).c_str())
                    : String()) +
               ", answer " + StringMaker<std::string>::convert(commandLine.answer) + ", warnings " +
               StringMaker<std::vector<std::string>>::convert(commandLine.warnings) + ", fault " +
               StringMaker<std::string>::convert(commandLine.fault) + "}";
    }
};

} // namespace doctest

namespace {

NowPlayingFormat formatOf(std::string_view pattern)
{
    return std::get<NowPlayingFormat>(NowPlayingFormat::read(pattern));
}

const std::string kKnown = "hide, --now-playing-file=PATH, --now-playing-format=TEMPLATE, "
                           "--cover-file=PATH, --print, --overlay[=ADDRESS:PORT], "
                           "--discord=APPLICATION_ID, --discord-status=FIELD, --help, --version";
const std::string kOptions = "\nOptions: " + kKnown;
const std::string kPlaceholders =
    "\nPlaceholders: {text} {artist} {title} {album}, and {{ and }} for a brace";

std::string unknown(const std::string &argument)
{
    return "quillcast: unknown option " + argument + " (known: " + kKnown + ")";
}

std::string discordFault(const std::string &argument)
{
    return "quillcast: " + argument +
           ": the application id is the digits that Discord's developer portal shows as the "
           "Application ID" +
           kOptions;
}

std::string discordStatusFault(const std::string &argument)
{
    return "quillcast: " + argument +
           ": Discord shows the application's name, the artist or the title after \"Listening "
           "to\": --discord-status=name, artist or title" +
           kOptions;
}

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
        {"an unknown option warns, and the rest is read",
         {"--verbose", "--now-playing-file=np.txt", "--print"},
         {.nowPlayingFile = "np.txt", .print = true, .warnings = {unknown("--verbose")}}},
        {"hide with an unknown option",
         {"hide", "--verbose"},
         {.hidden = true, .warnings = {unknown("--verbose")}}},
        {"each unknown option warns, as given",
         {"--verbose=3", "--now-playing-filex=a", "--"},
         {.warnings = {unknown("--verbose=3"), unknown("--now-playing-filex=a"), unknown("--")}}},
        {"an option in capitals is not ours",
         {"--NOW-PLAYING-FILE=np.txt"},
         {.warnings = {unknown("--NOW-PLAYING-FILE=np.txt")}}},
        {"print", {"--print"}, {.print = true}},
        {"the overlay where it is by default", {"--overlay"}, {.overlay = OverlayAddress()}},
        {"the overlay on an IPv4 address",
         {"--overlay=0.0.0.0:8080"},
         {.overlay = OverlayAddress{"0.0.0.0", 8080}}},
        {"the overlay on IPv6 loopback",
         {"--overlay=[::1]:65535"},
         {.overlay = OverlayAddress{"::1", 65535}}},
        {"an IPv6 address is written as the system writes it",
         {"--overlay=[0:0::0:1]:1"},
         {.overlay = OverlayAddress{"::1", 1}}},
        {"the last of two overlays",
         {"--overlay=127.0.0.1:1", "--overlay"},
         {.overlay = OverlayAddress()}},
        {"help", {"--help"}, {.answer = usageText()}},
        {"version", {"--version"}, {.answer = versionText()}},
        {"the first of version and help is answered",
         {"--version", "--help"},
         {.answer = versionText()}},
        {"help, with hide and an unknown option",
         {"hide", "--help", "--verbose"},
         {.hidden = true, .answer = usageText(), .warnings = {unknown("--verbose")}}},
        {"overlay: no port",
         {"--overlay=127.0.0.1"},
         fault("quillcast: --overlay=127.0.0.1: not an address and port such as 127.0.0.1:4771 or "
               "[::1]:4771")},
        {"overlay: an empty value",
         {"--overlay="},
         fault("quillcast: --overlay=: not an address and port such as 127.0.0.1:4771 or "
               "[::1]:4771")},
        {"overlay: no address",
         {"--overlay=:4771"},
         fault("quillcast: --overlay=:4771: not an address and port such as 127.0.0.1:4771 or "
               "[::1]:4771")},
        {"overlay: port 0",
         {"--overlay=127.0.0.1:0"},
         fault("quillcast: --overlay=127.0.0.1:0: not an address and port such as 127.0.0.1:4771 "
               "or [::1]:4771")},
        {"overlay: a port past 65535",
         {"--overlay=127.0.0.1:65536"},
         fault("quillcast: --overlay=127.0.0.1:65536: not an address and port such as "
               "127.0.0.1:4771 or [::1]:4771")},
        {"overlay: a port that is not a number",
         {"--overlay=127.0.0.1:http"},
         fault("quillcast: --overlay=127.0.0.1:http: not an address and port such as "
               "127.0.0.1:4771 or [::1]:4771")},
        {"overlay: a sign before the port",
         {"--overlay=127.0.0.1:+80"},
         fault("quillcast: --overlay=127.0.0.1:+80: not an address and port such as 127.0.0.1:4771 "
               "or [::1]:4771")},
        {"overlay: IPv6 without brackets",
         {"--overlay=::1:4771"},
         fault("quillcast: --overlay=::1:4771: not an address and port such as 127.0.0.1:4771 or "
               "[::1]:4771")},
        {"overlay: IPv4 in brackets",
         {"--overlay=[127.0.0.1]:4771"},
         fault("quillcast: --overlay=[127.0.0.1]:4771: not an address and port such as "
               "127.0.0.1:4771 or [::1]:4771")},
        {"overlay: a host name",
         {"--overlay=localhost:4771"},
         fault("quillcast: --overlay=localhost:4771: not an address and port such as "
               "127.0.0.1:4771 or [::1]:4771")},
        {"overlay: an address with a part too many",
         {"--overlay=127.0.0.1.1:4771"},
         fault("quillcast: --overlay=127.0.0.1.1:4771: not an address and port such as "
               "127.0.0.1:4771 or [::1]:4771")},
        {"overlay: an IPv6 zone",
         {"--overlay=[fe80::1%eth0]:4771"},
         fault("quillcast: --overlay=[fe80::1%eth0]:4771: not an address and port such as "
               "127.0.0.1:4771 or [::1]:4771")},
        {"overlay: a blank after the port",
         {"--overlay=127.0.0.1:4771 "},
         fault("quillcast: --overlay=127.0.0.1:4771 : not an address and port such as "
               "127.0.0.1:4771 or [::1]:4771")},
        {"a flag given a value",
         {"--print=x"},
         fault("quillcast: --print=x: --print takes no value" + kOptions)},
        {"help given an empty value",
         {"--help="},
         fault("quillcast: --help=: --help takes no value" + kOptions)},
        {"version given a value",
         {"--version=1"},
         fault("quillcast: --version=1: --version takes no value" + kOptions)},
        {"a fault after help is still a fault",
         {"--help", "--cover-file="},
         fault("quillcast: --cover-file= needs a path after the equals sign" + kOptions)},
        {"no equals sign after the file option",
         {"--now-playing-file", "np.txt"},
         fault("quillcast: --now-playing-file needs a path after the equals sign" + kOptions)},
        {"no equals sign after the cover option",
         {"--cover-file"},
         fault("quillcast: --cover-file needs a path after the equals sign" + kOptions)},
        {"no equals sign after the template option",
         {"--now-playing-format"},
         fault("quillcast: --now-playing-format needs a template after the equals sign" +
               kOptions)},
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
        {"a Discord application id",
         {"--discord=1234567890123"},
         {.discordApplicationId = "1234567890123"}},
        {"the last of two Discord ids",
         {"--discord=1", "--discord=22"},
         {.discordApplicationId = "22"}},
        {"a Discord id that is not digits",
         {"--discord=12a4"},
         fault(discordFault("--discord=12a4"))},
        {"a Discord id with a blank", {"--discord= 1234"}, fault(discordFault("--discord= 1234"))},
        {"a negative Discord id", {"--discord=-1"}, fault(discordFault("--discord=-1"))},
        {"an empty Discord id", {"--discord="}, fault(discordFault("--discord="))},
        {"no Discord id", {"--discord"}, fault(discordFault("--discord"))},
        {"Discord shows the application's name after \"Listening to\"",
         {"--discord-status=name"},
         {.discordStatus = DiscordStatus::Name}},
        {"Discord shows the artists",
         {"--discord-status=artist"},
         {.discordStatus = DiscordStatus::Artist}},
        {"Discord shows the title",
         {"--discord-status=title"},
         {.discordStatus = DiscordStatus::Title}},
        {"a field Discord does not show",
         {"--discord-status=album"},
         fault(discordStatusFault("--discord-status=album"))},
        {"a field in capitals",
         {"--discord-status=Title"},
         fault(discordStatusFault("--discord-status=Title"))},
        {"an empty field", {"--discord-status="}, fault(discordStatusFault("--discord-status="))},
        {"no field", {"--discord-status"}, fault(discordStatusFault("--discord-status"))},
        {"the first fault is told",
         {"--x", "--now-playing-format={", "--cover-file="},
         fault("quillcast: --now-playing-format: a \"{\" that is never closed after \"\"" +
               kPlaceholders)},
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

TEST_CASE("usageText: the synopsis, one line per option, aligned, and where the manual is")
{
    CHECK(usageText() ==
          "Usage: quillcast [hide] [--now-playing-file=PATH] [--now-playing-format=TEMPLATE] "
          "[--cover-file=PATH] [--print]\n"
          "       [--overlay[=ADDRESS:PORT]] [--discord=APPLICATION_ID]\n"
          "       [--discord-status=FIELD]\n"
          "  hide                           start with the window hidden; the title is written "
          "all the same\n"
          "  --now-playing-file=PATH        also write the now-playing text to PATH, in UTF-8\n"
          "  --now-playing-format=TEMPLATE  the now-playing file's text, with {text} {artist} "
          "{title} {album}\n"
          "  --cover-file=PATH              keep the picture of what plays at PATH\n"
          "  --print                        write each new now-playing text as a line on "
          "standard output\n"
          "  --overlay[=ADDRESS:PORT]       serve a page for OBS's browser source at "
          "127.0.0.1:4771\n"
          "  --discord=APPLICATION_ID       show what plays on Discord, as that application's "
          "activity\n"
          "  --discord-status=FIELD         what follows \"Listening to\" on Discord: name, "
          "artist (songs) or title (films)\n"
          "  --help                         show this help and exit\n"
          "  --version                      show the version and exit\n"
          "The manual: man quillcast (data/quillcast.1 in the source tree)");
}

TEST_CASE("versionText: the product and a version of three numbers")
{
    CHECK(std::regex_match(versionText(), std::regex("Quillcast [0-9]+\\.[0-9]+\\.[0-9]+")));
}
