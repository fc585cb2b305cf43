#pragma once

#include "common/coverlookup.h"
#include "common/discordsession.h"
#include "common/output.h"
#include "common/settings.h"
#include "core/wakeup.h"

#include <mutex>
#include <thread>

// What the Discord settings of `values` choose; each one that is empty or not one of its values
// at its default.
DiscordChoices discordChoicesOf(const SettingValues &values);

// Discord's "Listening to" or "Watching": what plays, shown on the user's Discord profile. The
// exchange with Discord runs on a thread of its own, so that neither the window nor the other
// outputs ever wait on Discord: show() only hands the new state over.
class DiscordOutput final : public Output
{
public:
    // With `coverSearch`, a song without a picture has its cover looked up in the catalogue.
    DiscordOutput(std::string applicationId, DiscordChoices choices,
                  std::unique_ptr<DiscordTransport> transport, long pid,
                  DiscordSession::Report report, std::unique_ptr<HttpsGet> coverSearch = {});
    ~DiscordOutput() override;

    // Every part: what Discord shows is the session's to decide, by its own rules of rate.
    std::optional<std::string> show(const NowPlaying &nowPlaying, NowPlayingParts) override;

private:
    void run();
    // On the lookup's thread: the activity that waits for this album's cover goes out again.
    void coverFound(const CoverQuery &query, const std::string &address);

    const DiscordChoices m_choices;
    std::unique_ptr<DiscordTransport> m_transport;
    DiscordSession m_session;
    Wakeup m_wakeup;
    std::mutex m_mutex;
    // Guarded by m_mutex: the activity handed over and not yet taken, and the end.
    std::optional<std::optional<DiscordActivity>> m_handed;
    bool m_ending = false;
    // The activity last handed over, while it waits for the cover of that album.
    std::optional<std::pair<CoverQuery, DiscordActivity>> m_waitingForCover;
    std::thread m_thread;
    std::unique_ptr<CoverLookup> m_covers; // none while the lookup is off
};
