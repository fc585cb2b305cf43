/*
 * Turns a program's path into the text of an autostart file, finds the command in such a text, and
 * words the label for it. The functions work on strings alone and leave reading and writing the
 * file to their callers. The command comes back as written, with its quotes and escapes still in
 * place.
 */
#include "common/startatlogin.h"

#include <algorithm>

std::optional<std::string> autostartFile(std::string_view program)
{
    // Launchers disagree on a % inside a quoted argument, and a line break cannot be quoted.
    if (std::any_of(program.begin(), program.end(), [](char c) {
            // Without the cast, a byte of a UTF-8 letter could be negative where char is signed,
            // and would count as a control character.
            return c == '%' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7f;
        }))
        return std::nullopt;
    // Exec takes a quoted argument with \ " ` $ escaped by a backslash; the key's value then
    // escapes every backslash once more.
    std::string quoted;
    // A path a$b is written as a\\$b: reading the value leaves a\$b, and reading the quoted
    // argument leaves a$b. A backslash becomes four for the same reason.
    for (const char c : program) {
        if (c == '\\')
            quoted += "\\\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            quoted.append("\\\\").push_back(c);
        else
            quoted.push_back(c);
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillcast\n"
           "Comment=Publish what XBMC or Kodi is playing as a window title, with the window "
           "hidden\n"
           "Exec=\"" +
           quoted +
           "\" hide\n"
           "Icon=quillcast\n"
           "Terminal=false\n";
}

std::optional<std::string> autostartCommand(std::string_view file)
{
    bool inEntry = false;
    while (!file.empty()) {
        const size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Another header ends the entry, so an Exec line of a later section is not taken.
        if (line.starts_with('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.starts_with("Exec")) {
            std::string_view rest = line.substr(4);
            // With nothing but spaces left, the search gives npos; std::min keeps the cut within
            // the text.
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            // A longer key that begins with Exec fails here and is passed over. "Exec = app hide"
            // gives "app hide", and "Exec=" gives an empty text, not none.
            if (rest.starts_with('=')) {
                rest.remove_prefix(1);
                rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
                return std::string(rest);
            }
        }
    }
    return std::nullopt;
}

std::string startAtLoginNote(const std::optional<std::string> &entry)
{
    return entry ? "Starts: " + *entry : "Nothing starts Quillcast at login.";
}
