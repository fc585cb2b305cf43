#include "core/embeddedpicture.h"

// This build has no tag library: the pictures beside the file and those Kodi names remain.
std::optional<std::string> embeddedPicture(const std::filesystem::path &)
{
    return std::nullopt;
}
