#pragma once

#include "common/commandline.h"
#include "common/secondstart.h"
#include "common/settingsstore.h"
#include "core/pollcycle.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Controller;
class MediaCenterProbe;
class Output;
class ProgramWindow;

// The system's side of one Quillcast per session: how a start learns that another runs, and
// asks it.
class SessionInstance
{
public:
    // Another Quillcast runs in this session.
    virtual bool anotherRuns() const = 0;
    // Asks the one that runs; why it did not take it, if it did not.
    virtual std::optional<std::string> ask(SecondStart::Ask what) = 0;

protected:
    ~SessionInstance() = default;
};

// Each program's start, in its order. Each step that ends the start gives the exit status.

// Before any window: the command line's warnings and fault on `errors`, and the answer to
// --help or --version on `out`.
std::optional<int> answerCommandLine(const CommandLine &commandLine, std::ostream &out,
                                     std::ostream &errors);

// Where a Quillcast already runs in the session, this start hands over to it and ends.
std::optional<int> handOverToRunningQuillcast(const CommandLine &commandLine,
                                              SessionInstance &instance, std::ostream &errors);

// What each program makes of its system for the session, and hands over.
struct SessionParts
{
    MediaCenterProbe &probe;
    std::unique_ptr<SettingsStore> settings;
    // The system's outputs, the title first, made once there is a controller for them to command.
    std::function<std::vector<std::unique_ptr<Output>>(Controller &)> systemOutputs;
    // The system's event loop, until the program ends; its exit status.
    std::function<int()> runEventLoop;
    PollLimits limits = {};
};

// The session in `window`, driven by a controller made for it: the system's outputs, the icon
// as an output, and the outputs that the settings and the command line ask for, each shown what
// stands before the first poll; then the icon, and the windows that the command line asks for.
// Runs the event loop, and gives its exit status once the controller has saved what the window
// holds. Lines for the user go to `diagnostics`.
int runSession(const CommandLine &commandLine, ProgramWindow &window, SessionParts parts,
               std::ostream &diagnostics);
