#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The picture embedded in the music file at `file`, exactly as stored: the front cover when the
// file tells one, else its first picture. None when the file holds none or cannot be read. One
// implementation per platform: where no tag library is built, files hold no picture.
std::optional<std::string> embeddedPicture(const std::filesystem::path &file);
