#pragma once

#include "common/discordsession.h"
#include "fakediscordend.h"

#include <chrono>
#include <optional>

// The program's next frame at the fake Discord; none when it did not come whole within `limit`
// (for each of its header and payload) or is not one of Discord's.
inline std::optional<DiscordFrame> readDiscordFrame(FakeDiscordEnd &end,
                                                    std::chrono::milliseconds limit)
{
    const auto header = end.read(8, limit);
    if (!header)
        return std::nullopt;
    std::string buffer = *header;
    const std::size_t length = static_cast<unsigned char>(buffer[4]) |
                               static_cast<unsigned char>(buffer[5]) << 8 |
                               static_cast<unsigned char>(buffer[6]) << 16;
    const auto payload = end.read(length, limit);
    if (!payload)
        return std::nullopt;
    buffer += *payload;
    auto taken = takeDiscordFrame(buffer);
    if (!std::holds_alternative<DiscordFrame>(taken))
        return std::nullopt;
    return std::get<DiscordFrame>(std::move(taken));
}
