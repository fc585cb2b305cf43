#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// What About shows: the product and its version, what it does, its licence, and where the
// user's guide is (GUIDE, as each program finds it).
std::string aboutText(std::string_view guide);

// Where the user's guide is, for About: `installed`, where the package or the installer puts
// it, followed by `besideIt`, when that file is there; else `elsewhere`, in words.
std::string userGuide(const std::filesystem::path &installed, std::string_view besideIt,
                      std::string_view elsewhere);
