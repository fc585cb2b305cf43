// The settings window's form, as both programs' windows show it: the groups, what each field
// holds and whether it can be edited, what the command line set, the lines beside the fields,
// the faults, what OK stores and applies, and start at login.

#include "fakestartatlogin.h"
#include "memorysettings.h"
#include "printing.h"
#include "temporaryfolder.h"

#include "common/settingsform.h"

#include <doctest.h>

#include <optional>

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// An edit as a user makes it: a field typed, a port typed, a box set.
struct Edit
{
    std::string name;
    std::string text;
    enum class Of
    {
        Field,
        Port,
        Box,
    } of = Of::Field;
};

// A form over `stored` and `commandLine` whose OK's settings land in `applied`, which answers
// with `answer`.
struct FormFixture
{
    explicit FormFixture(SettingValues stored = loadSettings(MemorySettings()).values,
                         SettingValues commandLine = {})
        : form(std::move(stored), std::move(commandLine), playing,
               std::make_unique<FakeStartAtLogin>(login), [this](const SettingValues &values) {
                   applied.push_back(values);
                   return answer;
               })
    {}

    void make(const std::vector<Edit> &edits)
    {
        for (const Edit &edit : edits) {
            if (edit.of == Edit::Of::Box)
                form.setChecked(edit.name, edit.text == "true");
            else if (edit.of == Edit::Of::Port)
                form.setPort(edit.name, edit.text);
            else
                form.setText(edit.name, edit.text);
        }
    }

    NowPlaying playing;
    StartAtLoginRecord login;
    std::vector<SettingValues> applied;
    Controller::Applied answer;
    SettingsForm form;
};

Edit on(std::string group)
{
    return {std::move(group), "true", Edit::Of::Box};
}

std::vector<std::string> namesOf(const std::vector<const Setting *> &settings)
{
    std::vector<std::string> names;
    for (const Setting *setting : settings)
        names.emplace_back(setting->name);
    return names;
}

} // namespace

TEST_CASE("The window's frames: each output with its fields in the table's order, then the "
          "program's own")
{
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const SettingsForm::Group &group : SettingsForm::outputGroups())
        groups.emplace_back(group.toggle->name, namesOf(group.fields));
    CHECK(groups == std::vector<std::pair<std::string, std::vector<std::string>>>{
                        {"Overlay", {"OverlayAddress"}},
                        {"Discord",
                         {"DiscordApplicationId", "DiscordStatus", "DiscordMusic", "DiscordVideo",
                          "DiscordOtherVideo", "DiscordPaused", "DiscordDetails", "DiscordState",
                          "DiscordLinks", "DiscordCoverLookup"}},
                        {"NowPlayingFile", {"NowPlayingFilePath", "NowPlayingFormat"}},
                        {"CoverFile", {"CoverFilePath"}},
                    });
    CHECK(namesOf(SettingsForm::programSwitches()) == std::vector<std::string>{"TrayIcon"});
}

TEST_CASE("What each field shows, what can be edited, and what the command line set, greyed")
{
    const struct
    {
        const char *name;
        SettingValues stored, commandLine;
        std::vector<Edit> edits;
        std::string field;
        std::string text, port;
        bool editable;
        std::string note;
    } rows[] = {
        {"an output off: its field greyed, its value kept",
         {{"OverlayAddress", "127.0.0.1:5000"}},
         {},
         {},
         "OverlayAddress",
         "127.0.0.1",
         "5000",
         false,
         ""},
        {"turned on, the field can be edited",
         {},
         {},
         {on("Overlay")},
         "OverlayAddress",
         "127.0.0.1",
         "4771",
         true,
         ""},
        {"an IPv6 address without its brackets",
         {{"Overlay", "true"}, {"OverlayAddress", "[::1]:4771"}},
         {},
         {},
         "OverlayAddress",
         "::1",
         "4771",
         true,
         ""},
        {"a stored value that is not an address, to be mended",
         {{"Overlay", "true"}, {"OverlayAddress", "localhost"}},
         {},
         {},
         "OverlayAddress",
         "localhost",
         "",
         true,
         ""},
        {"the command line's address, greyed though its output is on",
         {{"OverlayAddress", "127.0.0.1:4771"}},
         {{"Overlay", "true"}, {"OverlayAddress", "127.0.0.1:4780"}},
         {},
         "OverlayAddress",
         "127.0.0.1",
         "4780",
         false,
         "(Address: set on the command line for this run)"},
        {"the command line's switch, greyed",
         {},
         {{"Overlay", "true"}},
         {},
         "Overlay",
         "true",
         "",
         false,
         ""},
        {"a switch of the stored settings can be set",
         {},
         {},
         {},
         "Discord",
         "false",
         "",
         true,
         ""},
        {"the program's own switch, whatever the outputs",
         {{"TrayIcon", "false"}},
         {},
         {},
         "TrayIcon",
         "false",
         "",
         true,
         ""},
        {"a template typed",
         {},
         {},
         {{"NowPlayingFormat", "{title}"}},
         "NowPlayingFormat",
         "{title}",
         "",
         false,
         ""},
        {"a setting that the store lacks, at its default",
         {},
         {},
         {on("NowPlayingFile")},
         "NowPlayingFormat",
         "{text}",
         "",
         true,
         ""},
        {"a box of an output that is off: greyed, at its default",
         {},
         {},
         {},
         "DiscordMusic",
         "true",
         "",
         false,
         ""},
        {"a box of an output that is on, set off",
         {{"Discord", "true"}},
         {},
         {{"DiscordLinks", "false", Edit::Of::Box}},
         "DiscordLinks",
         "false",
         "",
         true,
         ""},
        {"a box that is off by default, set on",
         {},
         {},
         {on("Discord"), {"DiscordOtherVideo", "true", Edit::Of::Box}},
         "DiscordOtherVideo",
         "true",
         "",
         true,
         ""},
        {"the command line's box, greyed though its output is on",
         {{"Discord", "true"}},
         {{"DiscordVideo", "false"}},
         {},
         "DiscordVideo",
         "false",
         "",
         false,
         "(Films and episodes: set on the command line for this run)"},
        {"a box stored empty, as an earlier window's list could, at its default",
         {{"Discord", "true"}, {"DiscordOtherVideo", ""}},
         {},
         {},
         "DiscordOtherVideo",
         "false",
         "",
         true,
         ""},
        {"a choice stored empty, at its default",
         {{"DiscordPaused", ""}},
         {},
         {},
         "DiscordPaused",
         "clear",
         "",
         false,
         ""},
        {"a choice whose empty value is a word of its own stays empty",
         {{"Discord", "true"}, {"DiscordStatus", ""}},
         {},
         {},
         "DiscordStatus",
         "",
         "",
         true,
         ""},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        FormFixture fixture(row.stored, row.commandLine);
        fixture.make(row.edits);
        CHECK(fixture.form.text(row.field) == row.text);
        CHECK(fixture.form.checked(row.field) == (row.text == "true"));
        CHECK(fixture.form.port(row.field) == row.port);
        CHECK(fixture.form.editable(row.field) == row.editable);
        CHECK(fixture.form.fromCommandLine(row.field) == row.commandLine.contains(row.field));
        CHECK(fixture.form.commandLineNote(row.field) == row.note);
    }
}

TEST_CASE("OK: each fault by its field, and nothing applied; without one, what is stored and "
          "applied")
{
    TemporaryFolder folder;
    const std::string missing = folder.utf8("missing/np.txt");
    const struct
    {
        const char *name;
        SettingValues commandLine;
        std::vector<Edit> edits;
        Values faults; // name, why
        Values stored; // what OK hands on, among the rest, when there is no fault
    } rows[] = {
        {"nothing changed: the defaults",
         {},
         {},
         {},
         {{"Overlay", "false"},
          {"DiscordMusic", "true"},
          {"DiscordVideo", "true"},
          {"DiscordOtherVideo", "false"},
          {"DiscordPaused", "clear"},
          {"DiscordLinks", "true"}}},
        {"Discord's boxes set each way",
         {},
         {on("Discord"),
          {"DiscordApplicationId", "1234"},
          {"DiscordMusic", "false", Edit::Of::Box},
          {"DiscordOtherVideo", "true", Edit::Of::Box},
          {"DiscordLinks", "false", Edit::Of::Box},
          {"DiscordPaused", "keep"}},
         {},
         {{"DiscordMusic", "false"},
          {"DiscordVideo", "true"},
          {"DiscordOtherVideo", "true"},
          {"DiscordPaused", "keep"},
          {"DiscordLinks", "false"}}},
        {"a box that the command line set keeps what is stored",
         {{"DiscordMusic", "false"}},
         {},
         {},
         {{"DiscordMusic", "true"}}},
        {"the overlay on at a port typed",
         {},
         {on("Overlay"), {"OverlayAddress", "4772", Edit::Of::Port}},
         {},
         {{"Overlay", "true"}, {"OverlayAddress", "127.0.0.1:4772"}}},
        {"an IPv6 address, put back in brackets",
         {},
         {on("Overlay"), {"OverlayAddress", "::1"}},
         {},
         {{"OverlayAddress", "[::1]:4771"}}},
        {"a port out of range",
         {},
         {on("Overlay"), {"OverlayAddress", "70000", Edit::Of::Port}},
         {{"OverlayAddress",
           "the port is a number from 1 to 65535, as in 127.0.0.1:4771 or [::1]:4771"}},
         {}},
        {"a bad address is told while its output is off too",
         {},
         {{"OverlayAddress", "localhost"}},
         {{"OverlayAddress", "not an IPv4 or IPv6 address, as in 127.0.0.1:4771 or [::1]:4771"}},
         {}},
        {"Discord on without an id",
         {},
         {on("Discord")},
         {{"DiscordApplicationId", "the application id is the digits that Discord's developer "
                                   "portal shows as the Application ID"}},
         {}},
        {"Discord with an id and a status",
         {},
         {on("Discord"), {"DiscordApplicationId", "1234"}, {"DiscordStatus", "title"}},
         {},
         {{"Discord", "true"}, {"DiscordApplicationId", "1234"}, {"DiscordStatus", "title"}}},
        {"the file on without a path",
         {},
         {on("NowPlayingFile")},
         {{"NowPlayingFilePath", "a path is needed"}},
         {}},
        {"a path in a folder that does not exist",
         {},
         {on("NowPlayingFile"), {"NowPlayingFilePath", missing}},
         {{"NowPlayingFilePath", "the folder " + folder.utf8("missing") + " does not exist"}},
         {}},
        {"such a path is no fault while its output is off",
         {},
         {{"NowPlayingFilePath", missing}},
         {},
         {{"NowPlayingFile", "false"}, {"NowPlayingFilePath", missing}}},
        {"an unknown placeholder, and a path with its folder: one fault",
         {},
         {on("NowPlayingFile"),
          {"NowPlayingFilePath", folder.utf8("np.txt")},
          {"NowPlayingFormat", "{genre}"}},
         {{"NowPlayingFormat", "{genre} is not a placeholder"}},
         {}},
        {"two faults at once",
         {},
         {on("CoverFile"), on("Discord"), {"DiscordApplicationId", "12ab"}},
         {{"DiscordApplicationId", "the application id is the digits that Discord's developer "
                                   "portal shows as the Application ID"},
          {"CoverFilePath", "a path is needed"}},
         {}},
        {"the command line's values are checked as they run, and never stored",
         {{"Overlay", "true"}, {"OverlayAddress", "127.0.0.1:4780"}},
         {on("CoverFile"), {"CoverFilePath", folder.utf8("c.jpg")}},
         {},
         {{"Overlay", "false"},
          {"OverlayAddress", "127.0.0.1:4771"},
          {"CoverFile", "true"},
          {"CoverFilePath", folder.utf8("c.jpg")}}},
        {"a command line's path is not checked for its folder: the user chose it for this run",
         {{"CoverFile", "true"}, {"CoverFilePath", missing}},
         {},
         {},
         {{"CoverFile", "false"}, {"CoverFilePath", ""}}},
        {"the program's own switch",
         {},
         {{"TrayIcon", "false", Edit::Of::Box}},
         {},
         {{"TrayIcon", "false"}}},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        FormFixture fixture(loadSettings(MemorySettings()).values, row.commandLine);
        fixture.make(row.edits);
        const SettingsForm::Outcome outcome = fixture.form.ok();
        for (const Setting &setting : settingsTable()) {
            CAPTURE(setting.name);
            std::string why;
            for (const auto &[name, fault] : row.faults) {
                if (name == setting.name)
                    why = fault;
            }
            CHECK(fixture.form.fault(setting.name) == why);
        }
        CHECK(outcome.applied == row.faults.empty());
        CHECK(outcome.close == row.faults.empty());
        CHECK(outcome.storeFault.empty());
        REQUIRE(fixture.applied.size() == (row.faults.empty() ? 1 : 0));
        if (!row.faults.empty())
            continue;
        CHECK(fixture.applied[0].size() == settingsTable().size());
        for (const auto &[name, value] : row.stored) {
            CAPTURE(name);
            CHECK(fixture.applied[0].at(name) == value);
        }
        CHECK(fixture.applied[0] == fixture.form.typed());
    }
}

TEST_CASE("OK: an output that cannot start is told by its group, and the window stays open; the "
          "next OK clears it")
{
    FormFixture fixture;
    fixture.make({on("Overlay")});
    fixture.answer.failures = {
        {"Overlay", "quillcast: --overlay: cannot listen on 127.0.0.1:4771"}};
    SettingsForm::Outcome outcome = fixture.form.ok();
    CHECK(outcome.applied);
    CHECK_FALSE(outcome.close);
    CHECK(fixture.form.fault("Overlay") == "quillcast: --overlay: cannot listen on 127.0.0.1:4771");
    CHECK(fixture.form.fault("OverlayAddress").empty());

    fixture.answer.failures.clear();
    fixture.make({{"OverlayAddress", "4772", Edit::Of::Port}});
    outcome = fixture.form.ok();
    CHECK(outcome.close);
    CHECK(fixture.form.fault("Overlay").empty());
    REQUIRE(fixture.applied.size() == 2);
    CHECK(fixture.applied[1].at("OverlayAddress") == "127.0.0.1:4772");
}

TEST_CASE("OK: a store that cannot be written is told, and what was applied runs")
{
    FormFixture fixture;
    fixture.answer.kept = false;
    fixture.answer.storeFault = "The settings cannot be written to where they are kept.";
    const SettingsForm::Outcome outcome = fixture.form.ok();
    CHECK(outcome.applied);
    CHECK(outcome.close);
    CHECK(outcome.storeFault == "The settings are applied, but they could not be kept for the "
                                "next start: The settings cannot be written to where they are "
                                "kept.");
}

TEST_CASE("The lines made of a field as it is typed: the overlay's page and the template's "
          "preview")
{
    const struct
    {
        std::vector<Edit> edits;
        std::string field, shown;
    } rows[] = {
        {{}, "OverlayAddress", "http://127.0.0.1:4771/"},
        {{{"OverlayAddress", "4780", Edit::Of::Port}}, "OverlayAddress", "http://127.0.0.1:4780/"},
        {{{"OverlayAddress", "::1"}}, "OverlayAddress", "http://[::1]:4771/"},
        {{{"OverlayAddress", "0.0.0.0"}}, "OverlayAddress", "http://0.0.0.0:4771/"},
        {{{"OverlayAddress", "localhost"}}, "OverlayAddress", ""},
        {{{"OverlayAddress", "", Edit::Of::Port}}, "OverlayAddress", ""},
        {{}, "NowPlayingFormat", "Band - Song"},
        {{{"NowPlayingFormat", "{title} by {artist}"}}, "NowPlayingFormat", "Song by Band"},
        {{{"NowPlayingFormat", "\xe2\x99\xab {title} ({album})"}},
         "NowPlayingFormat",
         "\xe2\x99\xab Song (Album)"},
        {{{"NowPlayingFormat", ""}}, "NowPlayingFormat", ""},
        {{{"NowPlayingFormat", "{genre}"}}, "NowPlayingFormat", "{genre} is not a placeholder"},
        {{}, "DiscordApplicationId", ""},
        // Discord's two lines as they would show, each from its template, or the one by kind.
        {{}, "DiscordDetails", "Song"},
        {{}, "DiscordState", "Band"},
        {{{"DiscordDetails", "\xe2\x99\xab {title} ({album})"}},
         "DiscordDetails",
         "\xe2\x99\xab Song (Album)"},
        {{{"DiscordState", "{artist} \xc2\xb7 {year}"}}, "DiscordState", "Band \xc2\xb7 "},
        {{{"DiscordState", "{show}"}}, "DiscordState", ""},
        {{{"DiscordDetails", "{title}" + std::string(200, 'x')}},
         "DiscordDetails",
         "Song" + std::string(121, 'x') + "\xe2\x80\xa6"},
        {{{"DiscordState", "{genre}"}}, "DiscordState", "{genre} is not a placeholder"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.shown);
        FormFixture fixture;
        fixture.playing.text = "Band - Song";
        fixture.playing.title = "Song";
        fixture.playing.artists = {"Band"};
        fixture.playing.album = "Album";
        fixture.playing.playback = Playback::Playing;
        fixture.make(row.edits);
        CHECK(fixture.form.shown(row.field) == row.shown);
    }
}

TEST_CASE("The preview follows what plays while the window is open")
{
    FormFixture fixture;
    fixture.form.setText("NowPlayingFormat", "{title}");
    CHECK(fixture.form.shown("NowPlayingFormat") == "");
    fixture.playing.title = "Later";
    fixture.playing.playback = Playback::Playing;
    CHECK(fixture.form.shown("NowPlayingFormat") == "Later");
}

TEST_CASE("A choice: empty first where the row has no default, the row's words, and a stored "
          "word that the row lacks")
{
    const auto shown = [](const std::vector<SettingsForm::Choice> &choices) {
        Values pairs;
        for (const auto &[value, name] : choices)
            pairs.emplace_back(value, name);
        return pairs;
    };
    FormFixture fixture;
    CHECK(shown(fixture.form.choices("DiscordStatus")) == Values{{"", "(as fits each kind)"},
                                                                 {"name", "name"},
                                                                 {"artist", "artist"},
                                                                 {"title", "title"}});
    FormFixture edited(SettingValues{{"DiscordStatus", "details"}});
    CHECK(shown(edited.form.choices("DiscordStatus")).back() ==
          std::pair<std::string, std::string>("details", "details"));
    CHECK(edited.form.text("DiscordStatus") == "details");
    // Where empty would only stand for the default, it is not offered.
    CHECK(shown(fixture.form.choices("DiscordPaused")) ==
          Values{{"clear", "clear"}, {"keep", "keep"}});
    for (const Setting &setting : settingsTable()) {
        if (setting.kind != FieldKind::Choice)
            continue;
        CAPTURE(setting.name);
        CHECK(fixture.form.choices(setting.name).front().value.empty() ==
              setting.defaultValue.empty());
    }
}

TEST_CASE("Start at login: the box shows the entry that is there, and OK adds or removes it")
{
    const struct
    {
        const char *name;
        std::optional<std::string> entry;
        bool box;
        std::optional<std::string> addFault, removeFault;
        std::vector<std::string> calls;
        std::string noteBefore, noteAfter, fault;
        bool close;
    } rows[] = {
        {"no entry, the box left off",
         std::nullopt,
         false,
         {},
         {},
         {},
         "Nothing starts Quillcast at login.",
         "Nothing starts Quillcast at login.",
         "",
         true},
        {"no entry, the box turned on",
         std::nullopt,
         true,
         {},
         {},
         {"add"},
         "Nothing starts Quillcast at login.",
         "Starts: \"/usr/bin/quillcast\" hide",
         "",
         true},
        {"someone else's entry, left as it is",
         "/opt/q hide --print",
         true,
         {},
         {},
         {},
         "Starts: /opt/q hide --print",
         "Starts: /opt/q hide --print",
         "",
         true},
        {"an entry, the box turned off",
         "/opt/q hide",
         false,
         {},
         {},
         {"remove"},
         "Starts: /opt/q hide",
         "Nothing starts Quillcast at login.",
         "",
         true},
        {"an entry that cannot be written: told, the window open",
         std::nullopt,
         true,
         "cannot write the autostart file",
         {},
         {"add"},
         "Nothing starts Quillcast at login.",
         "Nothing starts Quillcast at login.",
         "cannot write the autostart file",
         false},
        {"an entry that cannot be removed",
         "/opt/q hide",
         false,
         {},
         "cannot remove it",
         {"remove"},
         "Starts: /opt/q hide",
         "Starts: /opt/q hide",
         "cannot remove it",
         false},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        StartAtLoginRecord login{row.entry, row.addFault, row.removeFault, {}};
        NowPlaying playing;
        SettingsForm form(loadSettings(MemorySettings()).values, {}, playing,
                          std::make_unique<FakeStartAtLogin>(login),
                          [](const SettingValues &) { return Controller::Applied{}; });
        CHECK(form.startAtLogin() == row.entry.has_value());
        CHECK(form.startAtLoginNote() == row.noteBefore);
        form.setStartAtLogin(row.box);
        const SettingsForm::Outcome outcome = form.ok();
        CHECK(login.calls == row.calls);
        CHECK(form.startAtLoginNote() == row.noteAfter);
        CHECK(form.startAtLoginFault() == row.fault);
        CHECK(form.startAtLogin() == row.box);
        CHECK(outcome.close == row.close);
    }
}

TEST_CASE("A fault in the settings leaves start at login alone")
{
    FormFixture fixture;
    fixture.form.setStartAtLogin(true);
    fixture.make({on("CoverFile")});
    CHECK_FALSE(fixture.form.ok().applied);
    CHECK(fixture.login.calls.empty());
}

TEST_CASE("Discord's lines are previewed for what plays: an episode by kind, a pause as if it "
          "played, nothing while nothing plays")
{
    FormFixture fixture;
    CHECK(fixture.form.shown("DiscordDetails") == "");
    CHECK(fixture.form.shown("DiscordState") == "");
    fixture.playing.text = "Doctor Who S01E03 - The Unquiet Dead";
    fixture.playing.title = "The Unquiet Dead";
    fixture.playing.show = "Doctor Who";
    fixture.playing.season = 1;
    fixture.playing.episode = 3;
    fixture.playing.kind = ItemKind::Episode;
    fixture.playing.source = MediaCenter::Kodi;
    fixture.playing.playback = Playback::Paused;
    CHECK(fixture.form.shown("DiscordDetails") == "Doctor Who");
    CHECK(fixture.form.shown("DiscordState") == "S01E03 \xc2\xb7 The Unquiet Dead");
    fixture.form.setText("DiscordState", "Season {season}, episode {episode}");
    CHECK(fixture.form.shown("DiscordState") == "Season 1, episode 3");
}
