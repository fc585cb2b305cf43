#include "common/nowplayingfile.h"

#include "printing.h"
#include "temporaryfolder.h"

#include <doctest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Writes through a now-playing file and keeps the lines it gives to report.
struct ReportingFile
{
    explicit ReportingFile(std::string path) : file(std::move(path)) {}

    void write(std::string_view caption)
    {
        if (std::optional<std::string> line = file.write(caption))
            reports.push_back(std::move(*line));
    }

    NowPlayingFile file;
    std::vector<std::string> reports;
};

} // namespace

TEST_CASE("the file holds exactly the text's bytes, and nothing else is left in its folder")
{
    TemporaryFolder folder;
    ReportingFile file(folder.utf8("np.txt"));

    const std::string text = "Bj\xc3\xb6rk - J\xc3\xb3ga \xe2\x80\x94 Live";
    file.write(text);
    CHECK(contentsOf(folder.path / "np.txt") == text);
    CHECK(namesIn(folder.path) == std::vector<std::string>{"np.txt"});
    CHECK(file.reports.empty());
}

TEST_CASE("the file holds the text as the title shows it")
{
    using namespace std::string_literals;
    const struct
    {
        const char *name;
        std::string caption;
        std::string contents;
    } rows[] = {
        {"UTF-8 of one to four bytes is kept", "A \xc3\xb6 \xe2\x99\xab \xf0\x9f\x8e\xb5",
         "A \xc3\xb6 \xe2\x99\xab \xf0\x9f\x8e\xb5"},
        {"an invalid byte becomes a question mark", "Caf\xe9 Song", "Caf? Song"},
        {"a cut-off sequence becomes one question mark", "a\xf0\x9f\x8e b", "a? b"},
        {"a zero character ends the text", "Band\0 - Song"s, "Band"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        TemporaryFolder folder;
        ReportingFile file(folder.utf8("np.txt"));
        file.write(row.caption);
        CHECK(contentsOf(folder.path / "np.txt") == row.contents);
    }
}

TEST_CASE("a change replaces the file instead of rewriting it where it lies")
{
    TemporaryFolder folder;
    ReportingFile file(folder.utf8("np.txt"));
    file.write("A rather long first title - that the second is shorter than");

    // A second name for the file as it is now: a reader that opened it keeps reading this one.
    fs::create_hard_link(folder.path / "np.txt", folder.path / "reader");
    file.write("Short");
    CHECK(contentsOf(folder.path / "reader") ==
          "A rather long first title - that the second is shorter than");
    CHECK(contentsOf(folder.path / "np.txt") == "Short");
    CHECK(fs::hard_link_count(folder.path / "np.txt") == 1);
}

TEST_CASE("the file is written only when the text changes")
{
    TemporaryFolder folder;
    ReportingFile file(folder.utf8("np.txt"));
    file.write("Band - Song");

    // Marked from outside: a repeated text must leave the mark alone.
    writeContents(folder.path / "np.txt", "marked");
    file.write("Band - Song");
    CHECK(contentsOf(folder.path / "np.txt") == "marked");

    // The same text, as the title shows it.
    file.write(std::string("Band - Song\0 and what the title leaves out", 42));
    CHECK(contentsOf(folder.path / "np.txt") == "marked");

    file.write("Band - Other Song");
    CHECK(contentsOf(folder.path / "np.txt") == "Band - Other Song");
    file.write("Band - Song");
    CHECK(contentsOf(folder.path / "np.txt") == "Band - Song");
}

TEST_CASE("a file that cannot be written is reported once, and written once it can be")
{
    TemporaryFolder folder;
    writeContents(folder.path / "plain file", "");
    fs::create_directory(folder.path / "a folder");

    const struct
    {
        const char *name;
        fs::path path;
    } rows[] = {
        {"in a folder that does not exist", fs::path("missing") / "np.txt"},
        {"inside a plain file", fs::path("plain file") / "np.txt"},
        {"a folder", "a folder"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        ReportingFile file(folder.utf8(row.path));
        file.write("Band - Song");
        file.write("Band - Other Song");
        file.write("Band - Song");

        REQUIRE(file.reports.size() == 1);
        CHECK(file.reports[0].find(folder.utf8(row.path)) != std::string::npos);
        CHECK(file.reports[0].find('\n') == std::string::npos);
    }
    CHECK(namesIn(folder.path).size() == 2); // no file left behind

    // The folder appears later: the text that failed before is written at the next call.
    ReportingFile file(folder.utf8(fs::path("later") / "np.txt"));
    file.write("Band - Song");
    fs::create_directory(folder.path / "later");
    file.write("Band - Song");
    CHECK(contentsOf(folder.path / "later" / "np.txt") == "Band - Song");
}

TEST_CASE("a reader that has the file open for a moment, as a stream overlay reads it, does not "
          "keep the change out")
{
    using namespace std::chrono_literals;
    TemporaryFolder folder;
    ReportingFile file(folder.utf8("np.txt"));
    file.write("Band - Song");
    // Opened as most programs open a file to read it: on Windows, the file cannot be replaced
    // until the reader closes it.
    auto reader = std::make_unique<std::ifstream>(folder.path / "np.txt", std::ios::binary);
    REQUIRE(reader->is_open());
    std::thread closer([&reader] {
        std::this_thread::sleep_for(15ms);
        reader.reset();
    });
    file.write("Band - Other Song");
    closer.join();
    CHECK(file.reports.empty());
    CHECK(contentsOf(folder.path / "np.txt") == "Band - Other Song");
}

#ifdef _WIN32
TEST_CASE("a reader that keeps the file open is reported, and the window's thread waits on it for "
          "moments only")
{
    using namespace std::chrono_literals;
    TemporaryFolder folder;
    ReportingFile file(folder.utf8("np.txt"));
    file.write("Band - Song");
    std::ifstream reader(folder.path / "np.txt", std::ios::binary);
    REQUIRE(reader.is_open());
    const auto started = std::chrono::steady_clock::now();
    file.write("Band - Other Song");
    const auto took = std::chrono::steady_clock::now() - started;
    CHECK(took < 500ms);
    REQUIRE(file.reports.size() == 1);
    CHECK(file.reports[0].find("np.txt") != std::string::npos);
    reader.close();
    CHECK(contentsOf(folder.path / "np.txt") == "Band - Song");
    CHECK(namesIn(folder.path) == std::vector<std::string>{"np.txt"});
}
#endif

TEST_CASE("a path in UTF-8 names the file by those characters")
{
    TemporaryFolder folder;
    ReportingFile file(folder.utf8("") + "\xc3\xa9\xe2\x99\xab.txt");
    file.write("Song");
    CHECK(contentsOf(folder.path / fs::path(u8"\u00e9\u266b.txt")) == "Song");
    CHECK(file.reports.empty());
}
