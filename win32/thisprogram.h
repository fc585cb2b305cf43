#pragma once

#include <string>

// The full path of this program's file (quillcast.exe); empty when Windows cannot tell it.
std::wstring thisProgramPath();
