// Follows fuzzed reply bytes all the way to the window title: lines, fields, the now-playing
// text and its decoding. Each step must keep the promises the next one relies on.

#include "common/windowtitle.h"
#include "core/replytext.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Whether `bytes` is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// form, no encoded surrogate, nothing beyond U+10FFFF.
bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 1;
        unsigned char low = 0x80, high = 0xbf; // the range of the second byte
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else
            return false;
        if (i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(bytes[i + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xbf))
                return false;
        }
        i += length;
    }
    return true;
}

// UTF-16 back to UTF-8; an unpaired surrogate gives no value.
bool toUtf8(std::u16string_view text, std::string &bytes)
{
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
            text[i + 1] <= 0xdfff)
            c = 0x10000 + ((c - 0xd800) << 10) + (text[++i] - 0xdc00);
        else if (c >= 0xd800 && c <= 0xdfff)
            return false;
        if (c < 0x80) {
            bytes += char(c);
        } else if (c < 0x800) {
            bytes += char(0xc0 | (c >> 6));
            bytes += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            bytes += char(0xe0 | (c >> 12));
            bytes += char(0x80 | ((c >> 6) & 0x3f));
            bytes += char(0x80 | (c & 0x3f));
        } else {
            bytes += char(0xf0 | (c >> 18));
            bytes += char(0x80 | ((c >> 12) & 0x3f));
            bytes += char(0x80 | ((c >> 6) & 0x3f));
            bytes += char(0x80 | (c & 0x3f));
        }
    }
    return true;
}

void checkTitle(const std::string &text)
{
    const std::u16string title = windowTitleText(text);
    std::string encoded;
    if (title.find(u'\0') != std::u16string::npos || !toUtf8(title, encoded) ||
        title.size() > text.size())
        std::abort();
    // Valid UTF-8 up to the first zero byte reads back unchanged.
    const std::string_view beforeZero = std::string_view(text).substr(0, text.find('\0'));
    if (isValidUtf8(beforeZero) && encoded != beforeZero)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);

    const std::vector<std::string> lines = replyLines(body);
    if (lines.empty())
        std::abort();
    std::size_t lineBytes = 0;
    for (const std::string &line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos)
            std::abort();
        lineBytes += line.size();
    }
    // Only line ends are dropped: the lines hold every other byte of the body.
    if (lineBytes != body.size() - std::size_t(std::count(body.begin(), body.end(), '\r')) -
                         std::size_t(std::count(body.begin(), body.end(), '\n')))
        std::abort();

    ReplyFields fields;
    for (const std::string &line : lines) {
        readFieldLine(line, fields);
        const std::string text = nowPlayingText(fields);
        // Only a bare file name can be empty: one that ends in a separator or is all extension.
        if (text.empty() &&
            (!fields.title.empty() || !fields.artist.empty() || bareName(fields.fileName) != text))
            std::abort();
        checkTitle(text);
    }

    // What the cycle settles on: the text after the last line, stopped when it names nothing.
    const Progress::Clock::time_point readAt{std::chrono::hours(500000)};
    const NowPlaying playing = nowPlayingOf(fields, readAt);
    if (playing.text != nowPlayingText(fields) ||
        (playing.playback == Playback::Stopped) != (playing.text == kProductName))
        std::abort();
    // A position only with something playing and a time that reads, from the moment of reading,
    // moving only while playing, never before the start and never without an end that is one.
    const std::optional<std::chrono::milliseconds> time = readPlayTime(fields.time);
    if (playing.progress.has_value() != (time && playing.playback != Playback::Stopped))
        std::abort();
    if (const auto &progress = playing.progress) {
        if (progress->at != readAt || progress->position != *time ||
            progress->position.count() < 0 ||
            progress->rate != (playing.playback == Playback::Playing ? 1.0 : 0.0) ||
            (progress->duration && progress->duration->count() <= 0))
            std::abort();
    }
    return 0;
}
