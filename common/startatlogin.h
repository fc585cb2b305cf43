#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The entry with which the system starts Quillcast at login, as the system keeps it: the
// desktop session's autostart file on Linux, the value Quillcast of the registry's Run key on
// Windows. The settings window shows what is there, whoever wrote it.
class StartAtLogin
{
public:
    virtual ~StartAtLogin() = default;

    // What the entry starts, as it is written; none without an entry.
    virtual std::optional<std::string> entry() const = 0;
    // Writes the entry that starts this program, hidden. Why it could not, if it could not.
    virtual std::optional<std::string> add() = 0;
    // Removes the entry, and nothing else. Why it could not, if it could not.
    virtual std::optional<std::string> remove() = 0;
};

std::unique_ptr<StartAtLogin> systemStartAtLogin();

// The autostart file of a desktop session that starts `program` (an absolute path) hidden, as
// tools/install-autostart writes it; none for a path that no entry can name reliably (with a %
// or a control character).
std::optional<std::string> autostartFile(std::string_view program);
// The command that an autostart file starts: its Exec value, as written. None when it has none.
std::optional<std::string> autostartCommand(std::string_view file);

// The label beside the settings window's check box, for the entry that is there.
std::string startAtLoginNote(const std::optional<std::string> &entry);
