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
