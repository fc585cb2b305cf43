#pragma once

#include <string>
#include <string_view>

// The program keeps its texts in UTF-8, as the core does; Windows takes them in UTF-16.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);
