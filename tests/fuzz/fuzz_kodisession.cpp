// Feeds fuzzed bytes to a Kodi session as what Kodi sent, in random reads at random times, with
// the session's timer kept as the connection's owner keeps it. Whatever the bytes hold, the
// session must keep its promises: each request is the batch, or the album of a library song
// right after the batch's answer; at most one is out at a time, two batches are never closer
// than the shortest gap; a reason is one short printable line that names Kodi;
// an answer that tells nothing shows the product name; and after a fault or Kodi's quitting,
// nothing more is sent or shown. Commands sent meanwhile are answered once each, by the answer
// of their own id or with a reason, and none is left waiting once the session is over.

#include "core/kodirpc.h"
#include "core/kodisession.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

using namespace std::chrono_literals;

namespace {

const std::string kKodi = "Kodi at 127.0.0.1:9090";
const std::string kAlbumRequestStart = kodiAlbumRequest(1).substr(0, 60);

// Names the broken promise before the crash that libFuzzer reports.
[[noreturn]] void broken(const char *promise, int line)
{
    std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, line, promise);
    std::abort();
}
#define check(condition) ((condition) ? void() : broken(#condition, __LINE__))

void checkReason(const std::string &reason)
{
    check(reason.starts_with(kKodi + ' ') && reason.size() <= 300);
    for (const char c : reason)
        check(c >= ' ' && c <= '~');
}

struct Watch
{
    KodiSession::Clock::time_point now;
    std::optional<KodiSession::Clock::time_point> lastRequest;
    bool requestOut = false;
    bool over = false;
    std::set<CommandTicket> commandsOut;

    void takeAnswered(const KodiSessionStep &step)
    {
        for (const CommandResult &result : step.answered) {
            check(commandsOut.erase(result.ticket) == 1);
            if (!result.failure.empty())
                checkReason(result.failure);
        }
    }

    // The step of a command: its request alone, or its refusal at once.
    void takeCommand(const KodiSessionStep &step, CommandTicket ticket)
    {
        check(!step.nowPlaying && !step.fault);
        commandsOut.insert(ticket);
        takeAnswered(step);
        check(step.send.empty() == !commandsOut.contains(ticket));
        check(!over || step.send.empty());
        if (!step.send.empty())
            check(step.send.starts_with(R"({"id":)" + std::to_string(ticket) + ','));
    }

    void checkStep(const KodiSessionStep &step)
    {
        takeAnswered(step);
        if (over) {
            check(step.send.empty() && !step.nowPlaying && !step.fault);
            return;
        }
        const bool wasOut = requestOut;
        if (step.nowPlaying) {
            // Only an answer to the request out, or Kodi's quitting, tells what plays.
            requestOut = false;
            if (!step.problem.empty()) {
                checkReason(step.problem);
                check(*step.nowPlaying == NowPlaying{});
            }
        } else {
            check(step.problem.empty());
        }
        if (step.fault) {
            checkReason(*step.fault);
            check(step.send.empty());
            over = true;
            return;
        }
        std::string_view send = step.send;
        bool albumAsked = false;
        if (send.starts_with(kAlbumRequestStart)) {
            // A library song's album, asked in place of telling the song, right after the batch's
            // answer; out until its own answer tells the song.
            check(wasOut);
            const std::size_t end = send.find("}}]");
            check(end != std::string_view::npos);
            send.remove_prefix(end + 3);
            albumAsked = true;
            requestOut = !step.nowPlaying;
        }
        if (!send.empty()) {
            check(send == kodiBatchRequest());
            check(!requestOut);
            check(!albumAsked || step.nowPlaying);
            check(!lastRequest || now - *lastRequest >= kShortestAskGap);
            requestOut = true;
            lastRequest = now;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    KodiSession session(kKodi);
    Watch watch;
    CommandTicket ticket = 0;
    watch.now = KodiSession::Clock::time_point(100h);
    watch.checkStep(session.start(watch.now));
    while (provider.remaining_bytes() > 0) {
        watch.now += std::chrono::milliseconds(provider.ConsumeIntegralInRange(0, 3000));
        // The owner's timer fires at the time asked, if that has come.
        if (const auto wakeAt = session.wakeAt(); wakeAt && *wakeAt <= watch.now) {
            check(!watch.over);
            const auto now = watch.now;
            watch.now = *wakeAt;
            watch.checkStep(session.wake(*wakeAt));
            watch.now = now;
        }
        const std::string read =
            provider.ConsumeRandomLengthString(provider.ConsumeIntegralInRange(1, 4096));
        watch.checkStep(session.received(read, watch.now));
        if (provider.ConsumeBool()) {
            const auto control =
                Control(provider.ConsumeIntegralInRange(0, int(Control::SetVolume)));
            ++ticket;
            watch.takeCommand(session.command(ticket, {control, 1000ms, 50}, watch.now), ticket);
        }
        // A request out is either answered or given up at its deadline.
        if ((watch.requestOut || !watch.commandsOut.empty()) && !watch.over)
            check(session.wakeAt().has_value());
    }
    if (watch.over)
        check(!session.wakeAt() && watch.commandsOut.empty());
    return 0;
}
