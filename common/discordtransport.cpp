#include "common/discordtransport.h"

std::vector<std::string>
discordSocketPaths(const std::function<const char *(const char *)> &environment)
{
    std::string folder = "/tmp";
    for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        if (const char *value = environment(name); value && *value) {
            folder = value;
            break;
        }
    }
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::vector<std::string> paths;
    for (char number = '0'; number <= '9'; ++number) {
        for (const char *package : {"", "/app/com.discordapp.Discord", "/snap.discord"})
            paths.push_back(folder + package + "/discord-ipc-" + number);
    }
    return paths;
}
