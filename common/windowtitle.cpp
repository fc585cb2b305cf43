/*
 * Turns a caption's bytes into UTF-16, and that UTF-16 back into UTF-8. Invalid input is dealt
 * with once, in decodeUtf8, which yields only well-formed UTF-16; windowTitleUtf8 encodes that
 * result without checks of its own, so both forms carry the same text, question marks included.
 */
#include "common/windowtitle.h"

namespace {

// Expects a valid code point, as decodeUtf8 ensures. U+1F600 leaves 0xF600 after the subtraction,
// which splits into 0xD83D and 0xDE00.
void appendCodePoint(std::u16string &text, char32_t codePoint)
{
    if (codePoint < 0x10000) {
        text.push_back(char16_t(codePoint));
        return;
    }
    codePoint -= 0x10000;
    text.push_back(char16_t(0xD800 + (codePoint >> 10)));
    text.push_back(char16_t(0xDC00 + (codePoint & 0x3FF)));
}

// UTF-8 with one "?" for each maximal run of bytes that cannot start or continue a valid
// sequence; overlong forms, surrogates and code points beyond U+10FFFF are invalid.
std::u16string decodeUtf8(std::string_view caption)
{
    std::u16string title;
    // Enough for any input: no byte yields more than one UTF-16 unit, and four-byte sequences
    // yield two.
    title.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size();) {
        const auto lead = static_cast<unsigned char>(caption[i++]);
        if (lead < 0x80) {
            title.push_back(char16_t(lead));
            continue;
        }
        int continuations = 0;
        char32_t codePoint = 0;
        unsigned char low = 0x80, high = 0xBF; // the range allowed for the next byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            codePoint = lead & 0x0F;
            // The second byte alone has a narrower range: below 0xA0 after 0xE0 would be overlong,
            // above 0x9F after 0xED a surrogate.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            codePoint = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            title.push_back(u'?');
            continue;
        }
        for (; continuations > 0 && i < caption.size(); --continuations, ++i) {
            // A byte that does not fit is left unconsumed and read again as a lead, so E2 82 41
            // gives "?A" and the letter survives.
            const auto next = static_cast<unsigned char>(caption[i]);
            if (next < low || next > high)
                break;
            codePoint = (codePoint << 6) | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        // Also reached when the caption ends in mid-sequence.
        if (continuations > 0)
            title.push_back(u'?');
        else
            appendCodePoint(title, codePoint);
    }
    return title;
}

} // namespace

std::u16string windowTitleText(std::string_view caption)
{
    // Without a zero character, find gives npos and substr keeps the whole caption.
    return decodeUtf8(caption.substr(0, caption.find('\0')));
}

std::string windowTitleUtf8(std::string_view caption)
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
            // U+00E9 becomes C3 A9: the top bits, 3, go in the lead and the low six, 0x29, in the
            // second byte.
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
