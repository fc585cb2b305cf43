#pragma once

#include <string>
#include <string_view>

// What About shows: the product and its version, what it does, its licence, and where the
// user's guide is (GUIDE, as each program finds it).
std::string aboutText(std::string_view guide);
