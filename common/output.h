#pragma once

#include "common/settings.h"
#include "core/nowplaying.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

// How the start of an output went: it runs, with perhaps a line for the user (who can reach
// it); or it failed, and shows nothing until it is made again.
struct OutputRuns
{
    std::optional<std::string> note;
};
struct OutputFailed
{
    std::string why;
};
using OutputStart = std::variant<OutputRuns, OutputFailed>;

// One place where other programs read what plays: the window's title, a file, MPRIS, standard
// output. The controller shows each output every change, in the order they were added.
class Output
{
public:
    virtual ~Output() = default;

    // Shows `nowPlaying`. The line to write on standard error when that failed in a way the
    // user should hear of; none otherwise, and none for a failure told before.
    virtual std::optional<std::string> show(const NowPlaying &nowPlaying) = 0;
    // Called once, before the first show, for the outputs that the settings make.
    virtual OutputStart start() { return OutputRuns{}; }
};

// An output that shows the caption alone: it hears only of changes of the caption.
class CaptionOutput : public Output
{
public:
    std::optional<std::string> show(const NowPlaying &nowPlaying) final;

protected:
    // `caption` is the media center's bytes, as NowPlaying::text holds them.
    virtual std::optional<std::string> showCaption(const std::string &caption) = 0;

private:
    std::optional<std::string> m_shown;
};

// Where an output's lines for the user go, from whichever thread they come.
using OutputReport = std::function<void(const std::string &)>;

// An output that the settings make, declared once: its group (the name of its switch, whose
// rows in settingsTable() are its settings) and how it is made from `values`, which hold no
// fault for it.
struct ConfiguredOutput
{
    std::string_view group;
    std::function<std::unique_ptr<Output>(const SettingValues &values, OutputReport report)> make;
};
