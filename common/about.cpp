#include "common/about.h"

#include "common/commandline.h"

std::string aboutText(std::string_view guide)
{
    std::string text = versionText();
    text += "\nWhat XBMC or Kodi plays, as the title of this window.\n\n"
            "MIT License. Copyright (c) 2026 The Quillcast developers.\n\n"
            "The user's guide: ";
    return text.append(guide);
}

std::string userGuide(const std::filesystem::path &installed, std::string_view besideIt,
                      std::string_view elsewhere)
{
    std::error_code error;
    if (!std::filesystem::exists(installed, error))
        return std::string(elsewhere);
    const std::u8string utf8 = installed.lexically_normal().u8string();
    return std::string(utf8.begin(), utf8.end()).append(besideIt);
}
