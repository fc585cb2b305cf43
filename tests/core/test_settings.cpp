// The outputs' settings: what a stored value means, which outputs run, and the store read and
// written by their names.

#include "memorysettings.h"
#include "printing.h"
#include "temporaryfolder.h"

#include "common/settings.h"

#include <doctest.h>

#include <fstream>

namespace {

using Faults = std::vector<std::string>;

Faults namesOf(const std::vector<std::pair<std::string, std::string>> &faults)
{
    Faults names;
    for (const auto &[name, why] : faults)
        names.push_back(name);
    return names;
}

} // namespace

TEST_CASE("The stored names and defaults are the ones other programs and users rely on")
{
    const SettingValues expected = {
        {"Overlay", "false"},
        {"OverlayAddress", "127.0.0.1:4771"},
        {"Discord", "false"},
        {"DiscordApplicationId", ""},
        {"DiscordStatus", ""},
        {"DiscordMusic", "true"},
        {"DiscordVideo", "true"},
        {"DiscordOtherVideo", "false"},
        {"DiscordPaused", "clear"},
        {"DiscordDetails", ""},
        {"DiscordState", ""},
        {"DiscordLinks", "true"},
        {"DiscordCoverLookup", "false"},
        {"NowPlayingFile", "false"},
        {"NowPlayingFilePath", ""},
        {"NowPlayingFormat", "{text}"},
        {"CoverFile", "false"},
        {"CoverFilePath", ""},
        {"TrayIcon", "true"},
    };
    // What a store that holds nothing loads.
    CHECK(loadSettings(MemorySettings()).values == expected);
}

TEST_CASE("checkSettings: each fault is named, and an output with one stays off")
{
    const struct
    {
        const char *name;
        SettingValues values;
        Faults faults;
        std::vector<std::string> on;
    } rows[] = {
        {"the defaults: every output off, no fault", loadSettings(MemorySettings()).values, {}, {}},
        {"the overlay at its default address", {{"Overlay", "true"}}, {}, {"Overlay"}},
        {"every output on",
         {{"Overlay", "true"},
          {"Discord", "true"},
          {"DiscordApplicationId", "1234"},
          {"NowPlayingFile", "true"},
          {"NowPlayingFilePath", "/tmp/np.txt"},
          {"CoverFile", "true"},
          {"CoverFilePath", "/tmp/c.png"}},
         {},
         {"Overlay", "Discord", "NowPlayingFile", "CoverFile"}},
        {"a switch that is neither true nor false", {{"Overlay", "yes"}}, {"Overlay"}, {}},
        {"an empty switch", {{"CoverFile", ""}}, {"CoverFile"}, {}},
        {"a switch in capitals", {{"Overlay", "True"}}, {"Overlay"}, {}},
        {"a bad address while the overlay is off is told all the same",
         {{"OverlayAddress", "localhost:80"}},
         {"OverlayAddress"},
         {}},
        {"a port out of range keeps the overlay off",
         {{"Overlay", "true"}, {"OverlayAddress", "127.0.0.1:65536"}},
         {"OverlayAddress"},
         {}},
        {"an empty id is no fault while Discord is off", {{"Discord", "false"}}, {}, {}},
        {"Discord on without an id", {{"Discord", "true"}}, {"DiscordApplicationId"}, {}},
        {"an id that is not digits",
         {{"Discord", "true"}, {"DiscordApplicationId", "12ab"}},
         {"DiscordApplicationId"},
         {}},
        {"the file on without a path", {{"NowPlayingFile", "true"}}, {"NowPlayingFilePath"}, {}},
        {"an unknown placeholder keeps the file off, and the cover on",
         {{"NowPlayingFile", "true"},
          {"NowPlayingFilePath", "np.txt"},
          {"NowPlayingFormat", "{genre}"},
          {"CoverFile", "true"},
          {"CoverFilePath", "c.png"}},
         {"NowPlayingFormat"},
         {"CoverFile"}},
        {"an empty template writes nothing, which is no fault",
         {{"NowPlayingFile", "true"}, {"NowPlayingFilePath", "np.txt"}, {"NowPlayingFormat", ""}},
         {},
         {"NowPlayingFile"}},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        const SettingsCheck check = checkSettings(row.values);
        CHECK(namesOf(check.faults) == row.faults);
        CHECK(check.outputsOn == row.on);
    }
}

TEST_CASE("checkSettings: why each value is wrong, in the words the window shows")
{
    const struct
    {
        std::string name, value, why;
    } rows[] = {
        {"Overlay", "on", "not true or false"},
        {"OverlayAddress", "127.0.0.1",
         "the port is a number from 1 to 65535, as in 127.0.0.1:4771 or [::1]:4771"},
        {"OverlayAddress", "127.0.0.1:0",
         "the port is a number from 1 to 65535, as in 127.0.0.1:4771 or [::1]:4771"},
        {"OverlayAddress", "300.1.1.1:80",
         "not an IPv4 or IPv6 address, as in 127.0.0.1:4771 or [::1]:4771"},
        {"DiscordApplicationId", "-1",
         "the application id is the digits that Discord's developer portal shows as the "
         "Application ID"},
        {"NowPlayingFormat", "{genre}", "{genre} is not a placeholder"},
        {"DiscordMusic", "on", "not true or false"},
        {"DiscordOtherVideo", "yes", "not true or false"},
        {"DiscordPaused", "true",
         "while paused Discord shows nothing, or the item without its bar: clear or keep"},
        {"DiscordDetails", "{title", "a \"{\" that is never closed after \"\""},
        {"DiscordState", "{genre}", "{genre} is not a placeholder"},
        {"DiscordLinks", "1", "not true or false"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.value);
        const SettingsCheck check = checkSettings({{row.name, row.value}});
        REQUIRE(check.faults.size() == 1);
        CHECK(check.faults[0] == std::pair(row.name, row.why));
    }
}

TEST_CASE("The store: each name missing, empty, bad or of another type")
{
    const struct
    {
        const char *name;
        std::map<std::string, std::string> stored;
        std::string unreadable;
        SettingValues loaded; // those that differ from the defaults
        Faults faults;
        std::vector<std::string> on;
    } rows[] = {
        {"nothing stored: the defaults", {}, {}, {}, {}, {}},
        {"the overlay stored on, its address missing",
         {{"Overlay", "true"}},
         {},
         {{"Overlay", "true"}},
         {},
         {"Overlay"}},
        {"an empty address is a value, and a fault",
         {{"Overlay", "true"}, {"OverlayAddress", ""}},
         {},
         {{"Overlay", "true"}, {"OverlayAddress", ""}},
         {"OverlayAddress"},
         {}},
        {"a bad path stays as stored, to be mended",
         {{"CoverFile", "maybe"}, {"CoverFilePath", "/tmp/c.png"}},
         {},
         {{"CoverFile", "maybe"}, {"CoverFilePath", "/tmp/c.png"}},
         {"CoverFile"},
         {}},
        {"an address of another type keeps the overlay off, and Discord on",
         {{"Overlay", "true"}, {"Discord", "true"}, {"DiscordApplicationId", "42"}},
         "OverlayAddress",
         {{"Overlay", "true"},
          {"OverlayAddress", ""},
          {"Discord", "true"},
          {"DiscordApplicationId", "42"}},
         {"OverlayAddress"},
         {"Discord"}},
        {"a switch of another type",
         {{"NowPlayingFilePath", "np.txt"}},
         "NowPlayingFile",
         {{"NowPlayingFile", ""}, {"NowPlayingFilePath", "np.txt"}},
         {"NowPlayingFile"},
         {}},
        {"a template of another type, its output off",
         {{"NowPlayingFile", "true"}, {"NowPlayingFilePath", "np.txt"}},
         "NowPlayingFormat",
         {{"NowPlayingFile", "true"}, {"NowPlayingFilePath", "np.txt"}, {"NowPlayingFormat", ""}},
         {"NowPlayingFormat"},
         {}},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        MemorySettings store;
        store.values = row.stored;
        store.unreadable = row.unreadable;
        const StoredSettings stored = loadSettings(store);
        CHECK(stored.values ==
              effectiveSettings(loadSettings(MemorySettings()).values, row.loaded));
        if (!row.unreadable.empty()) {
            REQUIRE(stored.unreadable.size() == 1);
            CHECK(stored.unreadable[0] ==
                  std::pair(row.unreadable,
                            "Invalid registry data type: \"" + row.unreadable + "\""));
        }
        const SettingsCheck check = checkSettings(stored.values, stored.unreadable);
        CHECK(namesOf(check.faults) == row.faults);
        CHECK(check.outputsOn == row.on);
    }
}

TEST_CASE("The store is written as strings, every name in the table's order")
{
    MemorySettings store;
    SettingValues values = loadSettings(MemorySettings()).values;
    values["Overlay"] = "true";
    values["NowPlayingFilePath"] = "/home/\xc3\xa9mile/np.txt";
    REQUIRE(saveSettings(store, values));
    CHECK(store.values == std::map<std::string, std::string>(values.begin(), values.end()));
    CHECK(loadSettings(store).values == values);

    MemorySettings unwritable;
    unwritable.writable = false;
    CHECK_FALSE(saveSettings(unwritable, values));
    CHECK(unwritable.values.empty());
}

TEST_CASE("The command line's values win for the run")
{
    const SettingValues stored = {{"Overlay", "false"}, {"OverlayAddress", "127.0.0.1:9000"}};
    CHECK(effectiveSettings(stored, {{"Overlay", "true"}}) ==
          SettingValues{{"Overlay", "true"}, {"OverlayAddress", "127.0.0.1:9000"}});
}

TEST_CASE("The window's address and port fields, and the stored address")
{
    const struct
    {
        std::string address, port, joined;
    } rows[] = {
        {"127.0.0.1", "4771", "127.0.0.1:4771"},
        {"::1", "4771", "[::1]:4771"},
        {"0.0.0.0", "", "0.0.0.0:"},
        {"", "80", ":80"},
    };
    for (const auto &row : rows) {
        CHECK(joinOverlayAddress(row.address, row.port) == row.joined);
        CHECK(splitOverlayAddress(row.joined) == std::pair(row.address, row.port));
    }
}

TEST_CASE("folderProblem: a file can be made only in a folder that exists and takes new files")
{
    TemporaryFolder folder;
    CHECK_FALSE(folderProblem(folder.utf8("np.txt")).has_value());
    CHECK_FALSE(folderProblem(folder.utf8("\xc3\xa9mile.txt")).has_value());
    CHECK(folderProblem(folder.utf8("missing/np.txt")).value_or("") ==
          "the folder " + folder.utf8("missing") + " does not exist");
    std::ofstream(folder.path / "plain").put('x');
    CHECK(folderProblem(folder.utf8("plain/np.txt")).has_value());
    CHECK(std::filesystem::directory_iterator(folder.path) !=
          std::filesystem::directory_iterator());
    CHECK(std::distance(std::filesystem::directory_iterator(folder.path),
                        std::filesystem::directory_iterator()) == 1); // nothing left behind
#ifndef _WIN32
    // Not even root makes files there.
    CHECK(folderProblem("/proc/np.txt").value_or("") == "the folder cannot be written");
#endif
}
