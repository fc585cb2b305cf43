// Feeds fuzzed bytes to a Discord session as what a Discord peer sent, split into reads anywhere,
// the end of the connection coming with any of them, at random times and with random changes of
// what plays. Whatever the peer sends, the session must keep its promises: it writes only whole
// frames, a handshake first on each connection, then pongs of the pings' bytes and SET_ACTIVITY
// commands, those only once Discord is ready and at least 15 s apart; it looks for Discord at
// most every 10 s, never again once the id was refused; each line is one short printable line.
// What plays, and the templates of the two lines, come with every field up to and past its
// limits: each activity sent keeps Discord's (lines of 2 to 128 bytes of UTF-8, at most two
// buttons with labels of at most 32 characters and https addresses of at most 512 bytes).

#include "common/discordactivity.h"
#include "common/discordsession.h"
#include "core/intervals.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

using namespace std::chrono_literals;
using Clock = DiscordSession::Clock;

namespace {

constexpr long kPid = 4242;

[[noreturn]] void broken(const char *promise, int line)
{
    std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, line, promise);
    std::abort();
}
#define check(condition) ((condition) ? void() : broken(#condition, __LINE__))

// The frames at the front of `bytes`, up to the first that is not whole or not Discord's.
std::vector<DiscordFrame> framesIn(std::string bytes)
{
    std::vector<DiscordFrame> frames;
    for (;;) {
        auto taken = takeDiscordFrame(bytes);
        if (!std::holds_alternative<DiscordFrame>(taken))
            return frames;
        frames.push_back(std::get<DiscordFrame>(std::move(taken)));
    }
}

// Whether `text` is UTF-8 throughout, as Discord takes it.
bool validUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80       ? 1
                                   : lead >> 5 == 6  ? 2
                                   : lead >> 4 == 14 ? 3
                                   : lead >> 3 == 30 ? 4
                                                     : 0;
        if (length == 0 || at + length > text.size())
            return false;
        for (std::size_t next = 1; next < length; ++next) {
            if ((static_cast<unsigned char>(text[at + next]) & 0xc0) != 0x80)
                return false;
        }
        at += length;
    }
    return true;
}

void checkActivity(const nlohmann::json &activity)
{
    for (const char *line : {"details", "state"}) {
        if (!activity.contains(line))
            continue;
        const std::string text = activity[line].get<std::string>();
        check(text.size() >= 2 && text.size() <= 128 && validUtf8(text));
    }
    if (!activity.contains("buttons"))
        return;
    check(activity["buttons"].size() <= 2);
    for (const nlohmann::json &button : activity["buttons"]) {
        const std::string label = button["label"].get<std::string>();
        const std::string url = button["url"].get<std::string>();
        check(!label.empty() && label.size() <= 32);
        check(url.starts_with("https://") && url.size() <= 512 &&
              url.find_first_of(" \n\r\t\"<>\\") == std::string::npos);
    }
}

bool readyIn(const std::vector<DiscordFrame> &frames)
{
    for (const DiscordFrame &frame : frames) {
        const nlohmann::json message = nlohmann::json::parse(frame.payload, nullptr, false);
        if (frame.opcode == DiscordOpcode::Frame && message.is_object() &&
            message.value("evt", nlohmann::json()) == "READY")
            return true;
    }
    return false;
}

// One connection: what the peer is to send, what the session took of it, and the checks on
// each frame the session writes.
struct Peer
{
    std::deque<DiscordRead> reads;
    std::string delivered;
    std::size_t frames = 0;
    std::size_t pongs = 0;
    std::optional<Clock::time_point> lastCommand;
    bool letGo = false;

    void sent(std::string_view bytes, Clock::time_point now)
    {
        std::string rest(bytes);
        auto taken = takeDiscordFrame(rest);
        // One whole frame a write.
        check(std::holds_alternative<DiscordFrame>(taken) && rest.empty());
        const DiscordFrame &frame = std::get<DiscordFrame>(taken);
        const std::vector<DiscordFrame> received = framesIn(delivered);
        if (frames++ == 0) {
            check(frame.opcode == DiscordOpcode::Handshake);
            check(frame.payload == R"({"client_id":"123456","v":1})");
            return;
        }
        if (frame.opcode == DiscordOpcode::Pong) {
            // The bytes of the peer's pings, in order.
            std::vector<std::string> pings;
            for (const DiscordFrame &each : received) {
                if (each.opcode == DiscordOpcode::Ping)
                    pings.push_back(each.payload);
            }
            check(pongs < pings.size() && frame.payload == pings[pongs]);
            ++pongs;
            return;
        }
        check(frame.opcode == DiscordOpcode::Frame);
        const nlohmann::json command = nlohmann::json::parse(frame.payload, nullptr, false);
        check(command.is_object() && command.value("cmd", "") == "SET_ACTIVITY");
        check(command["args"]["pid"] == kPid);
        check(readyIn(received));
        if (command["args"].contains("activity"))
            checkActivity(command["args"]["activity"]);
        check(!lastCommand || now - *lastCommand >= kDiscordUpdateGap);
        lastCommand = now;
    }
};

class FuzzedStream final : public DiscordStream
{
public:
    FuzzedStream(std::shared_ptr<Peer> peer, const Clock::time_point &now)
        : m_peer(std::move(peer)), m_now(now)
    {}
    ~FuzzedStream() override { m_peer->letGo = true; }

    // A pong to a ping that came before the end finds the connection closed, as a socket would.
    bool write(std::string_view bytes) override
    {
        if (m_ended)
            return false;
        m_peer->sent(bytes, m_now);
        return true;
    }
    DiscordRead read() override
    {
        // Nothing is read past the end.
        check(!m_ended);
        if (m_peer->reads.empty())
            return {};
        DiscordRead read = std::move(m_peer->reads.front());
        m_peer->reads.pop_front();
        m_peer->delivered += read.bytes;
        m_ended = read.ended;
        return read;
    }
    void wait(Clock::time_point, const Wakeup &) override {}

private:
    std::shared_ptr<Peer> m_peer;
    const Clock::time_point &m_now;
    bool m_ended = false;
};

struct FuzzedTransport final : DiscordTransport
{
    explicit FuzzedTransport(const Clock::time_point &now) : m_now(now) {}

    std::shared_ptr<Peer> listening; // the next connection's peer, while Discord listens
    std::shared_ptr<Peer> connected;
    std::vector<Clock::time_point> looks;

    std::unique_ptr<DiscordStream> connect() override
    {
        looks.push_back(m_now);
        if (!listening)
            return nullptr;
        connected = std::move(listening);
        return std::make_unique<FuzzedStream>(connected, m_now);
    }
    void idle(Clock::time_point, const Wakeup &) override {}

private:
    const Clock::time_point &m_now;
};

void checkLine(const std::string &line)
{
    check(line.starts_with("quillcast: --discord: ") && line.size() <= 600);
    for (const char c : line)
        check(c >= ' ' && c <= '~');
}

// A text of any bytes, at times far past what Discord takes.
std::string textOf(FuzzedDataProvider &provider)
{
    return provider.ConsumeBool() ? provider.ConsumeRandomLengthString(40)
                                  : std::string(provider.ConsumeIntegralInRange(0, 600),
                                                provider.ConsumeIntegral<char>());
}

std::optional<int> numberOf(FuzzedDataProvider &provider)
{
    if (provider.ConsumeBool())
        return std::nullopt;
    return provider.ConsumeIntegral<int>();
}

NowPlaying playingOf(FuzzedDataProvider &provider)
{
    NowPlaying playing;
    playing.title = textOf(provider);
    playing.artists = {textOf(provider), textOf(provider)};
    playing.album = textOf(provider);
    playing.show = textOf(provider);
    playing.file = textOf(provider);
    playing.text = textOf(provider);
    playing.season = numberOf(provider);
    playing.episode = numberOf(provider);
    playing.year = numberOf(provider);
    playing.musicBrainz = {textOf(provider), textOf(provider)};
    playing.videoIds = {textOf(provider), textOf(provider)};
    playing.art = textOf(provider);
    playing.playback = provider.ConsumeBool() ? Playback::Playing : Playback::Paused;
    playing.source = provider.ConsumeBool() ? MediaCenter::Kodi : MediaCenter::Xbmc;
    playing.kind = static_cast<ItemKind>(provider.ConsumeIntegralInRange(0, 4));
    if (provider.ConsumeBool())
        playing.progress =
            Progress{std::chrono::milliseconds(provider.ConsumeIntegralInRange(0, 600'000)),
                     std::chrono::milliseconds(600'000), 1.0, Progress::Clock::now()};
    return playing;
}

// A template that reads: placeholders among fuzzed text; none when it has a fault.
std::optional<NowPlayingFormat> lineOf(FuzzedDataProvider &provider)
{
    static constexpr const char *kPieces[] = {"{title}", "{artist}", "{album}",   "{text}",
                                              "{show}",  "{season}", "{episode}", "{year}",
                                              "{{",      "}}"};
    std::string pattern;
    for (int piece = provider.ConsumeIntegralInRange(0, 6); piece > 0; --piece)
        pattern += provider.ConsumeBool() ? kPieces[provider.ConsumeIntegralInRange(0, 9)]
                                          : textOf(provider);
    auto format = NowPlayingFormat::read(pattern);
    if (pattern.empty() || !std::holds_alternative<NowPlayingFormat>(format))
        return std::nullopt;
    return std::get<NowPlayingFormat>(format);
}

DiscordChoices choicesOf(FuzzedDataProvider &provider)
{
    DiscordChoices choices;
    choices.music = provider.ConsumeBool();
    choices.video = provider.ConsumeBool();
    choices.otherVideo = provider.ConsumeBool();
    choices.keepPaused = provider.ConsumeBool();
    choices.links = provider.ConsumeBool();
    choices.details = lineOf(provider);
    choices.state = lineOf(provider);
    return choices;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    Clock::time_point now = Clock::time_point(100h);
    FuzzedTransport transport(now);
    std::vector<std::string> lines;
    DiscordSession session("123456", kPid, transport,
                           [&](const std::string &line) { lines.push_back(line); });
    std::optional<std::size_t> looksWhenRefused;
    const DiscordChoices choices = choicesOf(provider);
    while (provider.remaining_bytes() > 0) {
        switch (provider.ConsumeIntegralInRange(0, 3)) {
        case 0:
            if (!transport.listening)
                transport.listening = std::make_shared<Peer>();
            break;
        case 1:
            session.want(discordActivityOf(playingOf(provider), choices), now);
            break;
        default:
            // The peer of the connection, or of the next one.
            if (const std::shared_ptr<Peer> &peer =
                    transport.connected && !transport.connected->letGo ? transport.connected
                                                                       : transport.listening) {
                const std::string bytes = provider.ConsumeRandomLengthString(512);
                peer->reads.push_back({bytes, provider.ConsumeBool()});
            }
        }
        now += std::chrono::milliseconds(provider.ConsumeIntegralInRange(0, 20'000));
        const std::size_t before = lines.size();
        check(session.step(now) >= now);
        for (std::size_t at = before; at < lines.size(); ++at) {
            checkLine(lines[at]);
            if (!looksWhenRefused &&
                lines[at].find("refused the application id") != std::string::npos)
                looksWhenRefused = transport.looks.size();
        }
    }
    for (std::size_t at = 1; at < transport.looks.size(); ++at)
        check(transport.looks[at] - transport.looks[at - 1] >= kDiscordLookInterval);
    if (looksWhenRefused)
        check(transport.looks.size() == *looksWhenRefused && !session.stream());
    return 0;
}
