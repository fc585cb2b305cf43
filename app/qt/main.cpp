#include "app/commandline.h"
#include "app/nowplayingfile.h"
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

    // The outputs besides the title. Both start from what the title shows before the first
    // poll; the file is only written when asked for.
    MprisPlayer mpris(QDBusConnection::sessionBus());
    std::optional<NowPlayingFile> nowPlayingFile;
    const auto writeNowPlayingFile = [&nowPlayingFile](const std::string &text) {
        if (!nowPlayingFile)
            return;
        if (const std::optional<std::string> failure = nowPlayingFile->write(text))
            std::cerr << *failure << std::endl;
    };
    if (commandLine.nowPlayingFile) {
        nowPlayingFile.emplace(*commandLine.nowPlayingFile);
        writeNowPlayingFile(NowPlaying().text);
    }
    TFormMain FormMain(
        *probe, PollLimits{}, SettingsStore::currentUser(),
        [](const QUrl &page) { QDesktopServices::openUrl(page); },
        [&](const NowPlaying &nowPlaying) {
            mpris.publish(nowPlaying);
            writeNowPlayingFile(nowPlaying.text);
        });
    QObject::connect(&AppProp1, &SessionEndWatcher::sessionEnding, &FormMain,
                     &TFormMain::AppProp1QueryEndSession);
    if (!commandLine.hidden)
        FormMain.show();
    return application.exec();
}
