#pragma once

#include <string>
#include <string_view>

// A path as Kodi wraps it in the name of a picture, "image://[kind@]<path escaped>/": every byte
// but letters and digits escaped, in small hex letters.
inline std::string kodiImageName(std::string_view path, std::string_view kind = {})
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = "image://";
    if (!kind.empty())
        name.append(kind).append(1, '@');
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name.push_back(c);
        else
            name.append({'%', kHex[byte >> 4], kHex[byte & 15]});
    }
    return name + '/';
}
