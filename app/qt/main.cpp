#include "app/commandline.h"
#include "app/fileoutputs.h"
#include "app/qt/mpris.h"
#include "app/qt/sessionend.h"
#include "app/qt/Unit1.h"
#include "nowplaying/windowprobe.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QImageReader>

#include <algorithm>
#include <iostream>
#include <optional>

namespace {

// Read as the PNG it is: left to guess, Qt would load every image plug-in to ask each of them.
QIcon windowIcon()
{
    QImageReader reader(QStringLiteral(":/quillcast.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before Qt takes its own options out of the argument list.
    const CommandLine commandLine = readCommandLine({argv + std::min(argc, 1), argv + argc});
    if (!commandLine.fault.empty()) {
        std::cerr << commandLine.fault << std::endl;
        return kCommandLineFaultStatus;
    }
#ifdef Q_OS_LINUX
    // Other programs read the title through X11, also in a Wayland session (via XWayland).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#endif
    QApplication application(argc, argv);
    QApplication::setWindowIcon(windowIcon());

    // Watching starts before the window exists: a session end reported meanwhile waits for the
    // event loop, and by then it reaches the window.
    SessionEndWatcher AppProp1;
    const std::unique_ptr<MediaCenterProbe> probe = createMediaCenterProbe();

    // The outputs besides the title. All start from what the title shows before the first
    // poll, nothing playing; the files are only written when asked for. MPRIS's copies of the
    // pictures live in the session's runtime folder, when the session has one.
    MprisPlayer mpris(QDBusConnection::sessionBus(), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    FileOutputs files(commandLine);
    const auto writeFiles = [&files](const NowPlaying &nowPlaying) {
        for (const std::string &failure : files.show(nowPlaying))
            std::cerr << failure << std::endl;
    };
    writeFiles(NowPlaying());
    TFormMain FormMain(
        *probe, PollLimits{}, SettingsStore::currentUser(),
        [](const QUrl &page) { QDesktopServices::openUrl(page); },
        [&](const NowPlaying &nowPlaying) {
            mpris.publish(nowPlaying);
            writeFiles(nowPlaying);
        });
    QObject::connect(&AppProp1, &SessionEndWatcher::sessionEnding, &FormMain,
                     &TFormMain::AppProp1QueryEndSession);
    if (!commandLine.hidden)
        FormMain.show();
    return application.exec();
}
