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

// What the controller needs of the window it drives: each program's form is this glue alone.
class FormWindow
{
public:
    // The texts of the host and port boxes.
    virtual std::string hostText() const = 0;
    virtual std::string portText() const = 0;
    virtual void setHostText(const std::string &text) = 0;
    virtual void setPortText(const std::string &text) = 0;
    // Start/Stop's caption, and the boxes, editable only while polling is stopped.
    virtual void showPolling(bool polling) = 0;
    // Timer1: armed, its next tick comes one poll interval from now.
    virtual void setTimer1Enabled(bool enabled) = 0;
    // Called on the poller's thread: have the window's thread call Controller::PollerNews soon
    // (post it a message), and return at once.
    virtual void postPollerNews() = 0;
    // An error that reached a handler, shown to the user; polling goes on all the same.
    virtual void showError(std::string_view message) = 0;

protected:
    ~FormWindow() = default;
};

// What both programs do around their window: Start/Stop, the timer's cycle on the poller's
// thread, the poller's news, and publishing each change of what plays to every output. Every
// call is made on the window's thread.
class Controller
{
public:
    // Lines for the user (why Kodi told nothing, which Kodi is followed, an output that failed)
    // go to `diagnostics`, standard error in the programs.
    Controller(FormWindow &window, MediaCenterProbe &probe, std::unique_ptr<SettingsStore> settings,
               std::ostream &diagnostics, PollLimits limits = {});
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

    // The window's handlers. FormCreate loads the settings into the boxes; FormDestroy, and
    // AppProp1QueryEndSession as the session ends, save them.
    void FormCreate();
    void FormDestroy();
    void AppProp1QueryEndSession();
    void ButtonStartStopClick();
    void Timer1Timer();
    void PollerNews();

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
    // The lines of the last reply that XBMC gave.
    const std::vector<std::string> &lineStore() const { return m_lineStore; }

private:
    void LoadSettings();
    void SaveSettings();
    // Runs a handler's work: an error that escapes it is shown, and the program goes on.
    template <typename Work> void guarded(Work &&work);
    void take(CycleOutcome &outcome);
    // Hands a settled text on to every output, when it differs from what stands.
    void publish(const NowPlaying &nowPlaying);
    void report(const std::string &line);
    // Starts, restarts and stops the configured outputs as the settings now say.
    std::vector<std::pair<std::string, std::string>> followSettings();

    FormWindow &m_window;
    std::unique_ptr<SettingsStore> m_settings;
    std::ostream &m_diagnostics;
    bool m_polling = true; // Start/Stop: Timer1 also rests while a cycle runs
    std::vector<std::string> m_lineStore;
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
