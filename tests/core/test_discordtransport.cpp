// --discord through this system's own transport: a Unix socket, or a named pipe under Windows
// (the same test under Wine), with the server's end played by the test.
#include "common/discordoutput.h"

#include "fakediscordend.h"
#include "printing.h"

#include <atomic>
#include <doctest.h>
#include <mutex>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Handed to each wait on the fake end, so a step that never happens fails the test instead of
// hanging it.
constexpr auto kLimit = 5s;

// The next frame from the program: its opcode and payload.
std::optional<DiscordFrame> readFrame(FakeDiscordEnd &end)
{
    // A frame starts with eight bytes, four of opcode and four of payload length. They are read on
    // their own because the length decides how much to ask for next.
    const auto header = end.read(8, kLimit);
    if (!header)
        return std::nullopt;
    std::string buffer = *header;
    // The length is stored low byte first: bytes 2c 01 00 give 44 + 256 = 300. The casts keep a
    // byte of 0x80 or more from turning negative where char is signed. The eighth byte is left
    // out, so this holds for payloads below 16 MiB.
    const std::size_t length = static_cast<unsigned char>(buffer[4]) |
                               static_cast<unsigned char>(buffer[5]) << 8 |
                               static_cast<unsigned char>(buffer[6]) << 16;
    const auto payload = end.read(length, kLimit);
    if (!payload)
        return std::nullopt;
    buffer += *payload;
    // The buffer now holds one frame exactly. Another result than a frame ends as nullopt, just
    // like a read that brought nothing.
    auto taken = takeDiscordFrame(buffer);
    if (!std::holds_alternative<DiscordFrame>(taken))
        return std::nullopt;
    return std::get<DiscordFrame>(std::move(taken));
}

// Title and artist come back in the activity as its details and state, so only the title varies.
NowPlaying song(std::string title)
{
    NowPlaying playing;
    playing.title = std::move(title);
    playing.artists = {"Band"};
    playing.playback = Playback::Playing;
    return playing;
}

} // namespace

TEST_CASE("the handshake, READY, a pong and the activity through this system's transport")
{
    FakeDiscordEnd end;
    // Declared before the output, because the callback refers to both: locals go in reverse order,
    // so the output ends first even when a REQUIRE leaves the test early.
    std::vector<std::string> lines;
    std::mutex linesMutex;
    // Held by pointer so that the test can end it at a chosen moment and time that.
    auto output = std::make_unique<DiscordOutput>("1234567890", systemDiscordTransport(),
                                                  thisProcessId(), [&](const std::string &line) {
                                                      const std::lock_guard lock(linesMutex);
                                                      lines.push_back(line);
                                                  });
    REQUIRE(end.accept(kLimit));
    const auto handshake = readFrame(end);
    REQUIRE(handshake);
    CHECK(*handshake ==
          DiscordFrame{DiscordOpcode::Handshake, R"({"client_id":"1234567890","v":1})"});

    // READY and the ping go out in a single write, so the output has to cope with two frames
    // arriving together. The pong must then carry the ping's payload unchanged.
    REQUIRE(end.write(discordFrameBytes(DiscordOpcode::Frame,
                                        R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})") +
                      discordFrameBytes(DiscordOpcode::Ping, "ping 1")));
    const auto pong = readFrame(end);
    REQUIRE(pong);
    CHECK(*pong == DiscordFrame{DiscordOpcode::Pong, "ping 1"});

    CHECK(output->show(song("Song")) == std::nullopt);
    const auto command = readFrame(end);
    REQUIRE(command);
    // Compared as parsed JSON, so neither the order of names nor the command's other members
    // matter here.
    const auto sent = nlohmann::json::parse(command->payload);
    CHECK(sent["args"]["pid"] == thisProcessId());
    CHECK(sent["args"]["activity"] ==
          nlohmann::json::parse(R"({"type":2,"details":"Song","state":"Band"})"));
    {
        const std::lock_guard lock(linesMutex);
        // Comparing the whole vector also proves that nothing else was reported up to now.
        CHECK(lines == std::vector<std::string>{
                           "quillcast: --discord: Discord reached; it shows what plays"});
    }

    // Going, the output closes the connection, without waiting for its next look.
    const Clock::time_point start = Clock::now();
    output.reset();
    CHECK(Clock::now() - start < 2s);
    CHECK(end.closedByPeer(kLimit));
}

TEST_CASE("with Discord absent, show() hands over at once and the output ends at once")
{
    // Made and gone: nothing listens where the transport looks.
    std::make_unique<FakeDiscordEnd>().reset();
    std::atomic<int> lines = 0;
    // The time covers construction, a hundred songs and destruction, since the inner block ends
    // before the check. Two seconds leave 20 ms a song, too little for a wait in each call.
    const Clock::time_point start = Clock::now();
    {
        DiscordOutput output("1", systemDiscordTransport(), thisProcessId(),
                             [&](const std::string &) { ++lines; });
        for (int change = 0; change < 100; ++change)
            CHECK(output.show(song("Song " + std::to_string(change))) == std::nullopt);
    }
    CHECK(Clock::now() - start < 2s);
    // Read after the output is gone: an absent Discord is not reported, not even while ending.
    CHECK(lines == 0);
}
