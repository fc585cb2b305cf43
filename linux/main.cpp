#include "common/commandline.h"
#include "common/startup.h"
#include "core/windowprobe.h"
#include "linux/mainwindow.h"
#include "linux/mpris.h"
#include "linux/sessionend.h"
#include "linux/settingsstore.h"
#include "linux/singleinstance.h"
#include "linux/windowtitle_x11.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Read as the PNG it is: left to guess, Qt would load every image plug-in to ask each of them.
QIcon windowIcon()
{
    QImageReader reader(QStringLiteral(":/quillcast.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

struct XcbDisconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// A connection to the X server, or none when it refuses us. One that refuses says why, and
// libxcb writes that on standard error: it is read from there into `reason` instead, so that
// ours stays one line.
XcbConnection connectToDisplay(std::string &reason)
{
    int reasonPipe[2] = {-1, -1};
    const int standardError = ::dup(STDERR_FILENO);
    const bool capturing = standardError >= 0 && ::pipe2(reasonPipe, O_NONBLOCK | O_CLOEXEC) == 0 &&
                           ::dup2(reasonPipe[1], STDERR_FILENO) >= 0;
    XcbConnection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()) != 0)
        connection.reset();
    if (capturing) {
        ::dup2(standardError, STDERR_FILENO);
        char text[512];
        const ssize_t length = ::read(reasonPipe[0], text, sizeof text);
        reason.assign(text, size_t(std::max<ssize_t>(length, 0)));
    }
    for (const int descriptor : {standardError, reasonPipe[0], reasonPipe[1]}) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    std::replace_if(
        reason.begin(), reason.end(), [](char c) { return c >= 0 && c < ' '; }, ' ');
    reason.erase(reason.find_last_not_of(' ') + 1);
    return connection;
}

// Why Quillcast cannot start, if it cannot: Qt would abort with advice to reinstall. When it
// can, `asked` holds the connection that asked the X server, to be closed only once Qt has its
// own: an X server that loses its last client resets, and a client that connects meanwhile may
// wait on it for ever.
std::optional<std::string> missingDisplay(XcbConnection &asked)
{
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return "DISPLAY is not set";
    std::string reason;
    asked = connectToDisplay(reason);
    if (asked)
        return std::nullopt;
    std::string problem = std::string("cannot connect to DISPLAY ") + display;
    if (!reason.empty())
        problem.append(" (").append(reason).append(")");
    return problem;
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before Qt takes its own options out of the argument list. Help and the version need
    // no display: they are answered before one is looked for.
    const CommandLine commandLine = readCommandLine({argv + std::min(argc, 1), argv + argc});
    if (const std::optional<int> status = answerCommandLine(commandLine, std::cout, std::cerr))
        return *status;
    // Other programs read the title through X11, also in a Wayland session (via XWayland).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    XcbConnection displayAsked;
    if (const std::optional<std::string> problem = missingDisplay(displayAsked)) {
        std::cerr << "Quillcast needs an X11 display (on Wayland, XWayland): " << *problem << '\n';
        return 1;
    }
    QApplication application(argc, argv);
    displayAsked.reset();
    QApplication::setWindowIcon(windowIcon());

    // One Quillcast per session: a later start hands over to the one that runs, and ends.
    SingleInstance instance(QDBusConnection::sessionBus());
    if (const std::optional<int> status =
            handOverToRunningQuillcast(commandLine, instance, std::cerr))
        return *status;

    // Watching starts before the window exists: a session end reported meanwhile waits for the
    // event loop, and by then it reaches the window.
    SessionEndWatcher sessionEnd;
    const std::unique_ptr<MediaCenterProbe> probe = createMediaCenterProbe();
    MainWindow mainWindow;
    QObject::connect(&sessionEnd, &SessionEndWatcher::sessionEnding, &mainWindow,
                     [&mainWindow] { mainWindow.reportSessionEnd(); });
    QObject::connect(&instance, &SingleInstance::settingsAsked, &mainWindow,
                     [&mainWindow] { mainWindow.showSettings(); });

    const auto systemOutputs = [&mainWindow](Controller &controller) {
        // MPRIS's copies of the pictures live in the session's runtime folder, when there is one.
        auto mpris = std::make_unique<MprisPlayer>(
            QDBusConnection::sessionBus(),
            [&controller](const PlayerCommand &command, MprisPlayer::CommandDone done) {
                controller.command(command, std::move(done));
            },
            qEnvironmentVariable("XDG_RUNTIME_DIR"));
        QObject::connect(mpris.get(), &MprisPlayer::raiseRequested, &mainWindow,
                         [&mainWindow] { mainWindow.showInFront(); });
        std::vector<std::unique_ptr<Output>> outputs;
        outputs.push_back(std::make_unique<WindowTitleOutput>(mainWindow));
        outputs.push_back(std::move(mpris));
        return outputs;
    };
    return runSession(commandLine, mainWindow,
                      {.probe = *probe,
                       .settings = std::make_unique<QSettingsStore>(QSettingsStore::currentUser()),
                       .systemOutputs = systemOutputs,
                       .runEventLoop = [] { return QApplication::exec(); }},
                      std::cerr);
}
