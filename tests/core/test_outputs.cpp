// The outputs both programs share: standard output for scripts, and the files.

#include "temporaryfolder.h"

#include "common/outputs.h"

#include <utility> // before Asio 1.74, which uses std::exchange without it

#include <boost/asio.hpp>

#include <doctest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

NowPlaying playing(std::string text)
{
    NowPlaying nowPlaying;
    nowPlaying.text = std::move(text);
    nowPlaying.playback = Playback::Playing;
    return nowPlaying;
}

struct ClosedFile
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, ClosedFile>;

std::string streamContents(std::FILE *file)
{
    std::string contents(4096, '\0');
    std::rewind(file);
    contents.resize(std::fread(contents.data(), 1, contents.size(), file));
    return contents;
}

} // namespace

TEST_CASE("Print writes each new caption as one line of UTF-8, at once")
{
    const File stream(std::tmpfile());
    REQUIRE(stream);
    PrintOutput print(stream.get());

    struct Row
    {
        const char *name;
        std::string caption;
        std::string written; // all that the stream holds after it
    };
    const Row rows[] = {
        {"nothing plays", "Quillcast", "Quillcast\n"},
        {"a song", "Band - Song", "Quillcast\nBand - Song\n"},
        {"the same song paused is no new line", "Band - Song", "Quillcast\nBand - Song\n"},
        {"line breaks inside stay on one line", "Two\nLines\r",
         "Quillcast\nBand - Song\nTwo Lines \n"},
        {"bytes that are not UTF-8 show as ?", "Caf\xe9",
         "Quillcast\nBand - Song\nTwo Lines \nCaf?\n"},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        CHECK_FALSE(print.show(playing(row.caption)));
        CHECK(streamContents(stream.get()) == row.written);
        std::fseek(stream.get(), 0, SEEK_END);
    }
}

TEST_CASE("Print that cannot write says so once, and goes quiet")
{
    TemporaryFolder folder;
    const std::string path = folder.utf8("read-only");
    File(std::fopen(path.c_str(), "w"));
    const File stream(std::fopen(path.c_str(), "r")); // a stream that takes no writes
    REQUIRE(stream);
    PrintOutput print(stream.get());

    const std::optional<std::string> failure = print.show(playing("Band - Song"));
    REQUIRE(failure);
    CHECK(failure->starts_with("quillcast: --print: cannot write to standard output"));
    CHECK_FALSE(print.show(playing("Band - Another")));
}

TEST_CASE("The file outputs show what plays as their files hold it")
{
    TemporaryFolder folder;
    NowPlayingFileOutput text(folder.utf8("now-playing.txt"), NowPlayingFormat());
    CoverFileOutput cover(folder.utf8("cover"));

    NowPlaying song = playing("Band - Song");
    song.cover = std::make_shared<const std::string>("picture bytes");
    CHECK_FALSE(text.show(song));
    CHECK_FALSE(cover.show(song));
    CHECK(contentsOf(folder.path / "now-playing.txt") == "Band - Song");
    CHECK(contentsOf(folder.path / "cover") == "picture bytes");

    CHECK_FALSE(cover.show(NowPlaying()));
    CHECK_FALSE(std::filesystem::exists(folder.path / "cover"));
}

TEST_CASE("Every output's switch in the table has its one output, in the table's order")
{
    std::vector<std::string_view> switches, outputs;
    for (const Setting &setting : settingsTable()) {
        if (setting.kind == FieldKind::Switch)
            switches.push_back(setting.name);
    }
    for (const ConfiguredOutput &output : configuredOutputs()) {
        outputs.push_back(output.group);
        CHECK(output.make);
    }
    CHECK(outputs == switches);
    CHECK(switches.size() == 4);
}

TEST_CASE("Each configured output is made from its settings")
{
    TemporaryFolder folder;
    // The overlay's port is taken, so that its start tells the address it was given.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::address_v4::loopback(), 0});
    const std::string address = "127.0.0.1:" + std::to_string(holder.local_endpoint().port());
    SettingValues values = defaultSettings();
    values["OverlayAddress"] = address;
    values["NowPlayingFilePath"] = folder.utf8("np.txt");
    values["NowPlayingFormat"] = "[{text}]";
    values["CoverFilePath"] = folder.utf8("cover.jpg");
    values["DiscordApplicationId"] = "1234";
    for (const ConfiguredOutput &kind : configuredOutputs()) {
        CAPTURE(kind.group);
        std::unique_ptr<Output> output = kind.make(values, [](const std::string &) {});
        REQUIRE(output);
        const OutputStart start = output->start();
        if (kind.group == "Overlay") {
            const auto *failed = std::get_if<OutputFailed>(&start);
            REQUIRE(failed);
            CHECK(failed->why.starts_with("quillcast: --overlay: cannot listen on " + address));
        } else {
            CHECK(std::holds_alternative<OutputRuns>(start));
        }
        CHECK(output->show(playing("Band - Song")) == std::nullopt);
    }
    std::ifstream file(folder.path / "np.txt", std::ios::binary);
    CHECK(std::string(std::istreambuf_iterator<char>(file), {}) == "[Band - Song]");
}
