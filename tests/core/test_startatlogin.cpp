#include "common/startatlogin.h"

#include <doctest.h>

#include <string>

TEST_CASE("The autostart file names the program quoted as desktop entries quote, started hidden")
{
    const struct
    {
        const char *name;
        std::string program;
        std::string exec; // the Exec line; empty for none
    } rows[] = {
        {"a plain path", "/usr/bin/quillcast", "Exec=\"/usr/bin/quillcast\" hide"},
        {"a blank stays inside the quotes", "/opt/My Programs/quillcast",
         "Exec=\"/opt/My Programs/quillcast\" hide"},
        {"double quotes, dollars and backquotes are escaped", "/a \"b\" $HOME `id`/quillcast",
         "Exec=\"/a \\\\\"b\\\\\" \\\\$HOME \\\\`id\\\\`/quillcast\" hide"},
        {"a backslash is escaped twice", "/back\\slash/quillcast",
         "Exec=\"/back\\\\\\\\slash/quillcast\" hide"},
        {"letters beyond ASCII stay as they are", "/home/\xc3\xa9mile/quillcast",
         "Exec=\"/home/\xc3\xa9mile/quillcast\" hide"},
        {"a percent sign is refused", "/100%/quillcast", ""},
        {"a line break is refused", "/two\nlines/quillcast", ""},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const std::optional<std::string> file = autostartFile(row.program);
            if (row.exec.empty()) {
                CHECK_FALSE(file);
                continue;
            }
            REQUIRE(file);
            CHECK(file->starts_with("[Desktop Entry]\nType=Application\nName=Quillcast\n"));
            CHECK(file->find("\n" + row.exec + "\n") != std::string::npos);
            // What the settings window then shows is what the file holds.
            CHECK(autostartCommand(*file) == row.exec.substr(5));
        }
    }
}

TEST_CASE("The command of an autostart file written by someone else, as it is written")
{
    const struct
    {
        const char *name;
        std::string file;
        std::optional<std::string> command;
    } rows[] = {
        {"tools/install-autostart's",
         "[Desktop Entry]\nType=Application\nExec=\"/home/u/quillcast\" hide\n",
         "\"/home/u/quillcast\" hide"},
        {"blanks around the equals sign, and a CR at the end",
         "[Desktop Entry]\r\nExec = /usr/bin/quillcast hide\r\n", "/usr/bin/quillcast hide"},
        {"an Exec of another group is not the entry's",
         "[Desktop Entry]\nName=Q\n[Desktop Action Other]\nExec=other\n", std::nullopt},
        {"a key that only begins with Exec is another key",
         "[Desktop Entry]\nExecFlags=x\nExec=quillcast\n", "quillcast"},
        {"no Exec at all", "[Desktop Entry]\nName=Quillcast\n", std::nullopt},
        {"an empty file", "", std::nullopt},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            CHECK(autostartCommand(row.file) == row.command);
        }
    }
}
