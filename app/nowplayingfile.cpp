#include "app/nowplayingfile.h"

#include "app/windowtitle.h"

namespace {

// The text as the window title shows it, in UTF-8: what cannot be decoded is "?" there too, and
// a zero character ends it.
std::string titleUtf8(std::string_view caption)
{
    const std::u16string title = windowTitleText(caption);
    std::string utf8;
    utf8.reserve(title.size());
    for (std::size_t i = 0; i < title.size(); ++i) {
        char32_t codePoint = title[i];
        if (codePoint >= 0xD800 && codePoint < 0xDC00) // the title holds pairs only
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (title[++i] - 0xDC00);
        if (codePoint < 0x80) {
            utf8 += char(codePoint);
        } else if (codePoint < 0x800) {
            utf8 += char(0xC0 | (codePoint >> 6));
            utf8 += char(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            utf8 += char(0xE0 | (codePoint >> 12));
            utf8 += char(0x80 | ((codePoint >> 6) & 0x3F));
            utf8 += char(0x80 | (codePoint & 0x3F));
        } else {
            utf8 += char(0xF0 | (codePoint >> 18));
            utf8 += char(0x80 | ((codePoint >> 12) & 0x3F));
            utf8 += char(0x80 | ((codePoint >> 6) & 0x3F));
            utf8 += char(0x80 | (codePoint & 0x3F));
        }
    }
    return utf8;
}

} // namespace

std::optional<std::string> NowPlayingFile::write(std::string_view caption)
{
    std::string text = titleUtf8(caption);
    if (m_written == text)
        return std::nullopt;
    if (const std::optional<std::string> error = replaceFileContents(m_path, text)) {
        if (m_failureReported)
            return std::nullopt;
        m_failureReported = true;
        return "Quillcast: cannot write the now-playing file " + m_path + ": " + *error;
    }
    m_written = std::move(text);
    return std::nullopt;
}
