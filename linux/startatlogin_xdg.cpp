#include "common/startatlogin.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// $XDG_CONFIG_HOME/autostart/quillcast.desktop, in ~/.config when that is unset, as the desktops
// that follow the XDG autostart rules read it.
class XdgAutostart final : public StartAtLogin
{
public:
    std::optional<std::string> entry() const override
    {
        std::ifstream file(path());
        if (!file)
            return std::nullopt;
        const std::string text{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
        return autostartCommand(text).value_or("");
    }

    std::optional<std::string> add() override
    {
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/self/exe", error);
        if (error)
            return "cannot tell where this program is (" + error.message() + ")";
        const std::optional<std::string> text = autostartFile(program.string());
        if (!text) {
            return program.string() +
                   ": a path with % or control characters cannot be started from a desktop "
                   "entry reliably; put the program elsewhere";
        }
        const fs::path entry = path();
        fs::create_directories(entry.parent_path(), error);
        // Whole or not at all: a file of its own, then put in place.
        const fs::path written = entry.string() + ".new";
        {
            std::ofstream file(written, std::ios::binary | std::ios::trunc);
            if (!(file << *text) || !file.flush())
                return "cannot write " + written.string() + " (" + std::strerror(errno) + ")";
        }
        fs::rename(written, entry, error);
        if (error)
            return "cannot write " + entry.string() + " (" + error.message() + ")";
        return std::nullopt;
    }

    std::optional<std::string> remove() override
    {
        std::error_code error;
        fs::remove(path(), error);
        if (error)
            return "cannot remove " + path().string() + " (" + error.message() + ")";
        return std::nullopt;
    }

private:
    static fs::path path()
    {
        const char *configHome = std::getenv("XDG_CONFIG_HOME");
        const char *home = std::getenv("HOME");
        const fs::path config = configHome != nullptr && *configHome != '\0'
                                    ? fs::path(configHome)
                                    : fs::path(home != nullptr ? home : "") / ".config";
        return config / "autostart" / "quillcast.desktop";
    }
};

} // namespace

std::unique_ptr<StartAtLogin> systemStartAtLogin()
{
    return std::make_unique<XdgAutostart>();
}
