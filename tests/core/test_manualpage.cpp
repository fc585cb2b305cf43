// The manual page lists every option that --help gives, in its order, and every stored name of
// the settings' table.

#include "common/commandline.h"
#include "common/settings.h"
#include "printing.h"

#include <doctest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The manual's words as a reader sees them: "\-" is a dash, and font changes are nothing.
std::string plain(std::string line)
{
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "\\-") == 0) {
            text += '-';
            ++i;
        } else if (line.compare(i, 2, "\\f") == 0) {
            i += 2;
        } else if (line[i] != ' ' && line[i] != '"') {
            text += line[i];
        }
    }
    return text;
}

// The first words of each tagged paragraph of a section: the options, or the settings.
std::vector<std::string> tagsOf(const std::string &section)
{
    std::ifstream page(QUILLCAST_MANUAL_PAGE);
    REQUIRE(page.good());
    std::vector<std::string> tags;
    std::string line, current;
    bool tagNext = false;
    while (std::getline(page, line)) {
        if (line.starts_with(".SH "))
            current = line.substr(4);
        else if (current == section && line == ".TP")
            tagNext = true;
        else if (tagNext) {
            tagNext = false;
            // ".B name", ".BI name= value", ".BR name [ =value ]"
            tags.push_back(plain(line.substr(line.find(' ') + 1)));
        }
    }
    return tags;
}

std::string nameOf(const std::string &option)
{
    return option.substr(0, option.find_first_of("=["));
}

} // namespace

TEST_CASE("The manual names every option, in the order of --help")
{
    std::vector<std::string> options, listed;
    for (const std::string &option : optionNames())
        options.push_back(nameOf(option));
    for (const std::string &tag : tagsOf("OPTIONS"))
        listed.push_back(nameOf(tag));
    CHECK(listed == options);
}

TEST_CASE("The manual names every stored setting, in the table's order")
{
    std::vector<std::string> names;
    for (const Setting &setting : settingsTable())
        names.emplace_back(setting.name);
    CHECK(tagsOf("SETTINGS") == names);
}
