#include "common/commandline.h"

#include "printing.h"

#include <doctest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace doctest {

template <> struct StringMaker<CommandLine>
{
    static String convert(const CommandLine &commandLine)
    {
        String settings;
        for (const auto &[name, value] : commandLine.settings)
            settings +=
                String(", ") + name.c_str() + "=" + StringMaker<std::string>::convert(value);
        return String(commandLine.hidden ? "{hidden" : "{shown") +
               (commandLine.openSettings ? ", settings window" : "") +
               (commandLine.print ? ", print" : "") + settings + ", answer " +
               StringMaker<std::string>::convert(commandLine.answer) + ", warnings " +
               StringMaker<std::vector<std::string>>::convert(commandLine.warnings) + ", fault " +
               StringMaker<std::string>::convert(commandLine.fault) + "}";
    }
};

} // namespace doctest

namespace {

const std::string kKnown =
    "hide, --settings, --print, --overlay[=ADDRESS:PORT], --discord=APPLICATION_ID, "
    "--discord-status=FIELD, --discord-music=on|off, --discord-video=on|off, "
    "--discord-other-video=on|off, --discord-paused=clear|keep, --discord-details=TEMPLATE, "
    "--discord-state=TEMPLATE, --discord-links=on|off, --discord-cover-lookup=on|off, "
    "--now-playing-file=PATH, --now-playing-format=TEMPLATE, --cover-file=PATH, --help, --version";
const std::string kOptions = "\nOptions: " + kKnown;
const std::string kPlaceholders =
    "\nPlaceholders: {text} {artist} {title} {album} {show} {season} {episode} {year}, and {{ and "
    "}} for a brace";
const std::string kNotAnAddress =
    ": not an IPv4 or IPv6 address, as in 127.0.0.1:4771 or [::1]:4771" + kOptions;
const std::string kNotAPort =
    ": the port is a number from 1 to 65535, as in 127.0.0.1:4771 or [::1]:4771" + kOptions;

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
           "to\": name, artist or title" +
           kOptions;
}

CommandLine fault(std::string text)
{
    CommandLine commandLine;
    commandLine.fault = std::move(text);
    return commandLine;
}

// The settings that an option gives, with the switch of its output turned on.
SettingValues file(std::string path)
{
    return {{"NowPlayingFile", "true"}, {"NowPlayingFilePath", std::move(path)}};
}
SettingValues cover(std::string path)
{
    return {{"CoverFile", "true"}, {"CoverFilePath", std::move(path)}};
}
SettingValues overlay(std::string address)
{
    return {{"Overlay", "true"}, {"OverlayAddress", std::move(address)}};
}
SettingValues discord(std::string id)
{
    return {{"Discord", "true"}, {"DiscordApplicationId", std::move(id)}};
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
        {"a file", {"--now-playing-file=/tmp/np.txt"}, {.settings = file("/tmp/np.txt")}},
        {"a file and hide",
         {"hide", "--now-playing-file=np.txt"},
         {.hidden = true, .settings = file("np.txt")}},
        {"non-ASCII bytes kept as they are",
         {"--now-playing-file=/home/\xc3\xa9mile/\xff.txt"},
         {.settings = file("/home/\xc3\xa9mile/\xff.txt")}},
        {"equals sign and blanks in the path",
         {"--now-playing-file=/a=b/now playing.txt"},
         {.settings = file("/a=b/now playing.txt")}},
        {"the last of two files",
         {"--now-playing-file=a", "--now-playing-file=b"},
         {.settings = file("b")}},
        {"one dash is not an option of ours", {"-now-playing-file=np.txt"}, {}},
        {"blank before the option is not an option of ours", {" --now-playing-file=np.txt"}, {}},
        {"a cover file", {"--cover-file=/tmp/c.jpg"}, {.settings = cover("/tmp/c.jpg")}},
        {"the settings window", {"--settings"}, {.openSettings = true}},
        {"a template",
         {"--now-playing-format=\xe2\x99\xab {title} by {artist}"},
         {.settings = {{"NowPlayingFormat", "\xe2\x99\xab {title} by {artist}"}}}},
        {"an empty template", {"--now-playing-format="}, {.settings = {{"NowPlayingFormat", ""}}}},
        {"the last of two templates",
         {"--now-playing-format={album}", "--now-playing-format={title}"},
         {.settings = {{"NowPlayingFormat", "{title}"}}}},
        {"everything at once",
         {"--cover-file=c.png", "hide", "--now-playing-format={album}",
          "--now-playing-file=np.txt"},
         {.hidden = true,
          .settings = {{"CoverFile", "true"},
                       {"CoverFilePath", "c.png"},
                       {"NowPlayingFormat", "{album}"},
                       {"NowPlayingFile", "true"},
                       {"NowPlayingFilePath", "np.txt"}}}},
        {"an unknown option warns, and the rest is read",
         {"--verbose", "--now-playing-file=np.txt", "--print"},
         {.print = true, .settings = file("np.txt"), .warnings = {unknown("--verbose")}}},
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
        {"the overlay where it is by default",
         {"--overlay"},
         {.settings = overlay("127.0.0.1:4771")}},
        {"the overlay on an IPv4 address",
         {"--overlay=0.0.0.0:8080"},
         {.settings = overlay("0.0.0.0:8080")}},
        {"the overlay on IPv6 loopback",
         {"--overlay=[::1]:65535"},
         {.settings = overlay("[::1]:65535")}},
        {"an IPv6 address is kept as it was written",
         {"--overlay=[0:0::0:1]:1"},
         {.settings = overlay("[0:0::0:1]:1")}},
        {"the last of two overlays",
         {"--overlay=127.0.0.1:1", "--overlay"},
         {.settings = overlay("127.0.0.1:4771")}},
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
         fault("quillcast: --overlay=127.0.0.1" + kNotAPort)},
        {"overlay: an empty value", {"--overlay="}, fault("quillcast: --overlay=" + kNotAPort)},
        {"overlay: no address",
         {"--overlay=:4771"},
         fault("quillcast: --overlay=:4771" + kNotAnAddress)},
        {"overlay: port 0",
         {"--overlay=127.0.0.1:0"},
         fault("quillcast: --overlay=127.0.0.1:0" + kNotAPort)},
        {"overlay: a port past 65535",
         {"--overlay=127.0.0.1:65536"},
         fault("quillcast: --overlay=127.0.0.1:65536" + kNotAPort)},
        {"overlay: a port that is not a number",
         {"--overlay=127.0.0.1:http"},
         fault("quillcast: --overlay=127.0.0.1:http" + kNotAPort)},
        {"overlay: a sign before the port",
         {"--overlay=127.0.0.1:+80"},
         fault("quillcast: --overlay=127.0.0.1:+80" + kNotAPort)},
        {"overlay: IPv6 without brackets",
         {"--overlay=::1:4771"},
         fault("quillcast: --overlay=::1:4771" + kNotAnAddress)},
        {"overlay: IPv4 in brackets",
         {"--overlay=[127.0.0.1]:4771"},
         fault("quillcast: --overlay=[127.0.0.1]:4771" + kNotAnAddress)},
        {"overlay: a host name",
         {"--overlay=localhost:4771"},
         fault("quillcast: --overlay=localhost:4771" + kNotAnAddress)},
        {"overlay: an address with a part too many",
         {"--overlay=127.0.0.1.1:4771"},
         fault("quillcast: --overlay=127.0.0.1.1:4771" + kNotAnAddress)},
        {"overlay: an IPv6 zone",
         {"--overlay=[fe80::1%eth0]:4771"},
         fault("quillcast: --overlay=[fe80::1%eth0]:4771" + kNotAnAddress)},
        {"overlay: a blank after the port",
         {"--overlay=127.0.0.1:4771 "},
         fault("quillcast: --overlay=127.0.0.1:4771 " + kNotAPort)},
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
         fault("quillcast: --cover-file=: a path is needed" + kOptions)},
        {"no equals sign after the file option",
         {"--now-playing-file", "np.txt"},
         fault("quillcast: --now-playing-file: needs =PATH" + kOptions)},
        {"no equals sign after the cover option",
         {"--cover-file"},
         fault("quillcast: --cover-file: needs =PATH" + kOptions)},
        {"no equals sign after the template option",
         {"--now-playing-format"},
         fault("quillcast: --now-playing-format: needs =TEMPLATE" + kOptions)},
        {"no path after the equals sign",
         {"--now-playing-file="},
         fault("quillcast: --now-playing-file=: a path is needed" + kOptions)},
        {"no cover path",
         {"--cover-file="},
         fault("quillcast: --cover-file=: a path is needed" + kOptions)},
        {"an unknown placeholder",
         {"--now-playing-format={title} - {genre}"},
         fault("quillcast: --now-playing-format={title} - {genre}: {genre} is not a placeholder" +
               kPlaceholders)},
        {"an unclosed brace",
         {"--now-playing-format={title"},
         fault("quillcast: --now-playing-format={title: a \"{\" that is never closed after \"\"" +
               kPlaceholders)},
        {"a Discord application id",
         {"--discord=1234567890123"},
         {.settings = discord("1234567890123")}},
        {"the last of two Discord ids",
         {"--discord=1", "--discord=22"},
         {.settings = discord("22")}},
        {"a Discord id that is not digits",
         {"--discord=12a4"},
         fault(discordFault("--discord=12a4"))},
        {"a Discord id with a blank", {"--discord= 1234"}, fault(discordFault("--discord= 1234"))},
        {"a negative Discord id", {"--discord=-1"}, fault(discordFault("--discord=-1"))},
        {"an empty Discord id", {"--discord="}, fault(discordFault("--discord="))},
        {"no Discord id",
         {"--discord"},
         fault("quillcast: --discord: needs =APPLICATION_ID" + kOptions)},
        {"Discord shows the application's name after \"Listening to\"",
         {"--discord-status=name"},
         {.settings = {{"DiscordStatus", "name"}}}},
        {"Discord shows the artists",
         {"--discord-status=artist"},
         {.settings = {{"DiscordStatus", "artist"}}}},
        {"Discord shows the title",
         {"--discord-status=title"},
         {.settings = {{"DiscordStatus", "title"}}}},
        {"an empty field keeps the rule of each kind",
         {"--discord-status="},
         {.settings = {{"DiscordStatus", ""}}}},
        {"a field Discord does not show",
         {"--discord-status=album"},
         fault(discordStatusFault("--discord-status=album"))},
        {"a field in capitals",
         {"--discord-status=Title"},
         fault(discordStatusFault("--discord-status=Title"))},
        {"no field",
         {"--discord-status"},
         fault("quillcast: --discord-status: needs =FIELD" + kOptions)},
        {"Discord's kinds, pause and links, on and off as stored",
         {"--discord-music=off", "--discord-video=off", "--discord-other-video=on",
          "--discord-paused=keep", "--discord-links=off"},
         {.settings = {{"DiscordMusic", "false"},
                       {"DiscordVideo", "false"},
                       {"DiscordOtherVideo", "true"},
                       {"DiscordPaused", "keep"},
                       {"DiscordLinks", "false"}}}},
        {"a kind of Discord's switched on",
         {"--discord-music=on"},
         {.settings = {{"DiscordMusic", "true"}}}},
        {"on or off, not as stored",
         {"--discord-video=true"},
         fault("quillcast: --discord-video=true: takes on or off" + kOptions)},
        {"on or off, in capitals",
         {"--discord-links=ON"},
         fault("quillcast: --discord-links=ON: takes on or off" + kOptions)},
        {"on or off, none given",
         {"--discord-other-video"},
         fault("quillcast: --discord-other-video: needs =on|off" + kOptions)},
        {"a pause neither cleared nor kept",
         {"--discord-paused=hide"},
         fault("quillcast: --discord-paused=hide: while paused Discord shows nothing, or the item "
               "without its bar: clear or keep" +
               kOptions)},
        {"Discord's lines in the user's words",
         {"--discord-details={show} ({year})", "--discord-state=S{season}E{episode}"},
         {.settings = {{"DiscordDetails", "{show} ({year})"},
                       {"DiscordState", "S{season}E{episode}"}}}},
        {"Discord's line with a placeholder there is not",
         {"--discord-state={genre}"},
         fault("quillcast: --discord-state={genre}: {genre} is not a placeholder" + kPlaceholders)},
        {"the cover lookup on",
         {"--discord-cover-lookup=on"},
         {.settings = {{"DiscordCoverLookup", "true"}}}},
        {"the cover lookup off",
         {"--discord-cover-lookup=off"},
         {.settings = {{"DiscordCoverLookup", "false"}}}},
        {"the cover lookup as it is stored, not as the option takes it",
         {"--discord-cover-lookup=true"},
         fault("quillcast: --discord-cover-lookup=true: takes on or off" + kOptions)},
        {"the cover lookup given another word",
         {"--discord-cover-lookup=yes"},
         fault("quillcast: --discord-cover-lookup=yes: takes on or off" + kOptions)},
        {"the cover lookup in capitals",
         {"--discord-cover-lookup=ON"},
         fault("quillcast: --discord-cover-lookup=ON: takes on or off" + kOptions)},
        {"the cover lookup without a value",
         {"--discord-cover-lookup"},
         fault("quillcast: --discord-cover-lookup: needs =on|off" + kOptions)},
        {"the first fault is told",
         {"--x", "--now-playing-format={", "--cover-file="},
         fault("quillcast: --now-playing-format={: a \"{\" that is never closed after \"\"" +
               kPlaceholders)},
        {"a flag given a value: the settings window",
         {"--settings=yes"},
         fault("quillcast: --settings=yes: --settings takes no value" + kOptions)},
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
          "Usage: quillcast [hide] [--settings] [--print] [--overlay[=ADDRESS:PORT]] "
          "[--discord=APPLICATION_ID]\n"
          "       [--discord-status=FIELD] [--discord-music=on|off] [--discord-video=on|off]\n"
          "       [--discord-other-video=on|off] [--discord-paused=clear|keep] "
          "[--discord-details=TEMPLATE]\n"
          "       [--discord-state=TEMPLATE] [--discord-links=on|off] "
          "[--discord-cover-lookup=on|off]\n"
          "       [--now-playing-file=PATH] [--now-playing-format=TEMPLATE] [--cover-file=PATH]\n"
          "  hide                           start with the window hidden; the title is written "
          "all the same\n"
          "  --settings                     open the settings window at the start\n"
          "  --print                        write each new now-playing text as a line on "
          "standard output\n"
          "  --overlay[=ADDRESS:PORT]       serve a page for OBS's browser source at "
          "127.0.0.1:4771\n"
          "  --discord=APPLICATION_ID       show what plays on Discord, as that application's "
          "activity\n"
          "  --discord-status=FIELD         what follows \"Listening to\" on Discord: name, "
          "artist (songs) or title (films)\n"
          "  --discord-music=on|off         songs on Discord, and audio of unknown kind (on by "
          "default)\n"
          "  --discord-video=on|off         films and episodes of Kodi's library on Discord "
          "(on by default)\n"
          "  --discord-other-video=on|off   other video on Discord: files played by path, live "
          "TV, streams (off by default)\n"
          "  --discord-paused=clear|keep    while paused, Discord shows nothing (clear), or "
          "the item without its bar (keep)\n"
          "  --discord-details=TEMPLATE     Discord's first line, as --now-playing-format; cut "
          "at 128 bytes\n"
          "  --discord-state=TEMPLATE       Discord's second line, as --now-playing-format; "
          "cut at 128 bytes\n"
          "  --discord-links=on|off         Discord's buttons to MusicBrainz, IMDb or TMDB, "
          "from Kodi's ids (on by default)\n"
          "  --discord-cover-lookup=on|off  look up the covers of songs without MusicBrainz ids on "
          "Apple's iTunes Search, which is sent their artist and album (off unless turned on)\n"
          "  --now-playing-file=PATH        also write the now-playing text to PATH, in UTF-8\n"
          "  --now-playing-format=TEMPLATE  the now-playing file's text: {text} {artist} "
          "{title} {album} {show} {season} {episode} {year}\n"
          "  --cover-file=PATH              keep the picture of what plays at PATH\n"
          "  --help                         show this help and exit\n"
          "  --version                      show the version and exit\n"
          "Settings are kept between runs; an option wins over its setting for that run.\n"
          "The manual: man quillcast (data/quillcast.1 in the source tree)");
}

TEST_CASE("versionText: the product and a version of three numbers")
{
    CHECK(std::regex_match(versionText(), std::regex("Quillcast [0-9]+\\.[0-9]+\\.[0-9]+")));
}
