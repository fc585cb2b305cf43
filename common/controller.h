#pragma once

#include "common/output.h"
#include "common/settings.h"
#include "common/settingsstore.h"
#include "core/poller.h"
#include "core/problemlog.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Controller;

// What the controller needs of the window it drives: each program's window is this view alone.
class MainWindowView
{
public:
    // The controller that drives the window from now on, to which it hands the user's presses,
    // the timer's ticks and the poller's news; null once that controller goes.
    virtual void driveBy(Controller *controller) = 0;
    // The texts of the host and port boxes.
    virtual std::string hostText() const = 0;
    virtual std::string portText() const = 0;
    virtual void setHostText(const std::string &text) = 0;
    virtual void setPortText(const std::string &text) = 0;
    // Start/Stop's caption, and the boxes, editable only while polling is stopped.
    virtual void showPolling(bool polling) = 0;
    // The poll timer: armed, its next tick comes one poll interval from now.
    virtual void setPollTimerArmed(bool enabled) = 0;
    // Called on the poller's thread: have the window's thread call Controller::onPollerNews soon
    // (post it a message), and return at once.
    virtual void postPollerNews() = 0;
    // An error that reached a handler, shown to the user; polling goes on all the same.
    virtual void showError(std::string_view message) = 0;

protected:
    ~MainWindowView() = default;
};

// What both programs do around their window: Start/Stop, the timer's cycle on the poller's
// thread, the poller's news, and publishing each change of what plays to every output. It drives
// the window, which only shows what it is told and hands over what happens. Every call is made
// on the window's thread.
class Controller
{
public:
    // Drives `window` at once: the stored host and port in its boxes, and its timer armed. Lines
    // for the user (why Kodi told nothing, which Kodi is followed, an output that failed) go to
    // `diagnostics`, standard error in the programs.
    Controller(MainWindowView &window, MediaCenterProbe &probe,
               std::unique_ptr<SettingsStore> settings, std::ostream &diagnostics,
               PollLimits limits = {});
    // Saves the host and port that the window's boxes hold, and lets the window go.
    ~Controller();
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    // Shows what stands to `output` at once, then every change.
    void addOutput(std::unique_ptr<Output> output);
    // The output gone at once, and with it what it held.
    void removeOutput(const Output &output);

    // Starts `outputs` as the stored settings turn them on, with the command line's in place of
    // their own (never stored). Each fault in the store is a line, and its output stays off.
    void startConfiguredOutputs(SettingValues commandLine,
                                std::span<const ConfiguredOutput> outputs);
    const SettingValues &storedSettings() const { return m_stored; }
    const SettingValues &commandLineSettings() const { return m_commandLine; }
    // A switch of the program's own (FieldKind::ProgramSwitch) is on: stored so, or given so on the
    // command line. A value that is neither true nor false is off.
    bool programSwitchOn(std::string_view name) const;
    // The settings window's OK, with values that its checks passed: they are stored, and every
    // output follows them at once. An output that could not start tells why, by its group, and
    // is tried again at the next OK.
    struct Applied
    {
        // False when the store could not be written: what was applied runs all the same.
        bool kept = true;
        std::string storeFault;
        std::vector<std::pair<std::string, std::string>> failures; // group, why
    };
    Applied applySettings(const SettingValues &stored);

    // The window's handlers. onSessionEnding saves the host and port, as the session may end
    // the process before the controller goes.
    void onSessionEnding();
    void onStartStop();
    void onPollTimer();
    void onPollerNews();

    // Why the media center did not take a command, in one line for a person; empty when it did.
    using CommandDone = std::function<void(const std::string &failure)>;
    // Hands the command to the poller's thread, and calls `done`, when there is one, once the
    // media center has answered, or could not be asked: a menu's item needs none. A failure is
    // also written on `diagnostics`, once while it stands. What the command changes shows when
    // the media center tells it.
    void command(const PlayerCommand &command, CommandDone done);

    bool polling() const { return m_polling; }
    // What every output shows now.
    const NowPlaying &published() const { return m_published; }

private:
    void loadHostAndPort();
    void saveHostAndPort();
    // Runs a handler's work: an error that escapes it is shown, and the program goes on.
    template <typename Work> void guarded(Work &&work);
    void applyOutcome(const CycleOutcome &outcome);
    // Hands a settled text on to every output that shows a part of it that differs from what
    // stands.
    void publish(const NowPlaying &nowPlaying);
    void report(const std::string &line);
    // Starts, restarts and stops the configured outputs as the settings now say.
    std::vector<std::pair<std::string, std::string>> followSettings();

    MainWindowView &m_window;
    std::unique_ptr<SettingsStore> m_settings;
    std::ostream &m_diagnostics;
    bool m_polling = true; // Start/Stop: the poll timer also rests while a cycle runs
    NowPlaying m_published;
    ProblemLog m_problemLog;
    ProblemLog m_commandLog;
    std::map<CommandTicket, CommandDone> m_commandsWaiting;
    // Before the outputs, whose threads report too, so that it outlives them.
    std::mutex m_reportMutex;
    std::vector<std::unique_ptr<Output>> m_outputs;
    SettingValues m_stored;
    SettingValues m_commandLine;
    std::vector<std::pair<std::string, std::string>> m_unreadable;
    std::span<const ConfiguredOutput> m_outputKinds;
    struct RunningOutput
    {
        std::string group;
        const Output *output;
        SettingValues values; // those of its group that made it
        bool failedToStart;
    };
    std::vector<RunningOutput> m_configured;
    // Last, so that it goes first: no news reaches a window that is being destroyed.
    Poller m_poller;
};
