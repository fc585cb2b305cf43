#pragma once

#include <string>
#include <string_view>

// The caption as the window system shows it, in UTF-16 as both programs hand it on: UTF-8 with
// an invalid sequence shown as "?", and a zero character ending the text.
std::u16string windowTitleText(std::string_view caption);

// The same text in UTF-8, for the outputs that are files.
std::string windowTitleUtf8(std::string_view caption);
