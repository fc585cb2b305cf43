#pragma once

// How failed checks show the core's values: byte strings with their control bytes escaped,
// lists element by element, and enumerations by name (doctest shows
// enumerations as numbers unless an overload of toString is found next to them).

#include "core/httpexchange.h"
#include "core/mediacommand.h"
#include "core/nowplaying.h"
#include "core/replyreader.h"

#include <doctest.h>

#include <string>
#include <string_view>
#include <vector>

namespace printing {

inline std::string quoted(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '"' || c == '\\')
            shown += {'\\', c};
        else if (byte < 0x20 || byte >= 0x7f)
            shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        else
            shown += c;
    }
    return shown + '"';
}

} // namespace printing

namespace doctest {

template <> struct StringMaker<std::string>
{
    static String convert(const std::string &bytes)
    {
        // Long bodies would bury the report: their length and ends say enough.
        if (bytes.size() > 400)
            return (printing::quoted(std::string_view(bytes).substr(0, 160)) + " ... " +
                    printing::quoted(std::string_view(bytes).substr(bytes.size() - 80)) + " (" +
                    std::to_string(bytes.size()) + " bytes)")
                .c_str();
        return printing::quoted(bytes).c_str();
    }
};

template <> struct StringMaker<std::vector<std::string>>
{
    static String convert(const std::vector<std::string> &list)
    {
        String shown = "{";
        for (std::size_t i = 0; i < list.size(); ++i)
            shown += (i ? ", " : "") + StringMaker<std::string>::convert(list[i]);
        return shown + "}";
    }
};

template <> struct StringMaker<std::u16string>
{
    static String convert(const std::u16string &text)
    {
        std::string shown = "u\"";
        for (const char16_t unit : text) {
            if (unit >= 0x20 && unit < 0x7f && unit != u'"' && unit != u'\\') {
                shown += char(unit);
            } else {
                static constexpr char kHex[] = "0123456789abcdef";
                shown += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    shown += kHex[(unit >> shift) & 15];
            }
        }
        return (shown + '"').c_str();
    }
};

template <> struct StringMaker<std::vector<CommandResult>>
{
    static String convert(const std::vector<CommandResult> &results)
    {
        String shown = "{";
        for (std::size_t i = 0; i < results.size(); ++i) {
            shown += String(i ? ", {" : "{") + std::to_string(results[i].ticket).c_str() + ", " +
                     StringMaker<std::string>::convert(results[i].failure) + "}";
        }
        return shown + "}";
    }
};

template <> struct StringMaker<PlayerCommand>
{
    static String convert(const PlayerCommand &command)
    {
        return ("{" + std::string(kodiMethodOf(command.control)) + " (" +
                std::to_string(int(command.control)) + "), " +
                std::to_string(command.position.count()) + " ms, volume " +
                std::to_string(command.volume) + "}")
            .c_str();
    }
};

} // namespace doctest

inline doctest::String toString(ExchangeStatus status)
{
    switch (status) {
    case ExchangeStatus::Ok:
        return "Ok";
    case ExchangeStatus::EncryptedScheme:
        return "EncryptedScheme";
    case ExchangeStatus::HostNotFound:
        return "HostNotFound";
    case ExchangeStatus::Refused:
        return "Refused";
    case ExchangeStatus::Overran:
        return "Overran";
    case ExchangeStatus::Interrupted:
        return "Interrupted";
    case ExchangeStatus::ConnectTimedOut:
        return "ConnectTimedOut";
    case ExchangeStatus::Broken:
        return "Broken";
    case ExchangeStatus::Silent:
        return "Silent";
    }
    return ("ExchangeStatus(" + std::to_string(int(status)) + ")").c_str();
}

inline doctest::String toString(Playback playback)
{
    switch (playback) {
    case Playback::Playing:
        return "Playing";
    case Playback::Paused:
        return "Paused";
    case Playback::Stopped:
        return "Stopped";
    }
    return ("Playback(" + std::to_string(int(playback)) + ")").c_str();
}

inline doctest::String toString(ReplyReader::Progress progress)
{
    switch (progress) {
    case ReplyReader::Progress::NeedMore:
        return "NeedMore";
    case ReplyReader::Progress::Complete:
        return "Complete";
    case ReplyReader::Progress::Failed:
        return "Failed";
    }
    return ("Progress(" + std::to_string(int(progress)) + ")").c_str();
}
