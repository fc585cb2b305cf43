// Measures what one poll cycle costs next to the least a client must do, to libcurl and to a
// shell pipeline, all against the same fake XBMC on loopback; then the window probe on a
// crowded desktop, and the memory and idle CPU of the running program. Prints tables.

#include "contenders.h"
#include "desktop.h"
#include "fakexbmc.h"
#include "measure.h"

#include "app/windowtitle.h"
#include "nowplaying/httpexchange.h"
#include "nowplaying/httprequest.h"
#include "nowplaying/pollcycle.h"
#include "nowplaying/replytext.h"
#include "nowplaying/windowprobe.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

struct Options
{
    int rounds = 20;
    int runsPerRound = 100; // for each in-process contender
    int shellRunsPerRound = 5;
    int soakCycles = 10000;
    int programSoakSeconds = 120;
    int programIdleSeconds = 60;
    // The program polls once a second: between two runs the X server and Qt catch up.
    std::chrono::microseconds pause{2000};
};

Options readOptions(int argc, char **argv)
{
    Options options;
    if (argc % 2 == 0)
        throw std::invalid_argument("every option takes a number");
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--rounds"))
            options.rounds = value;
        else if (!std::strcmp(argv[i], "--runs"))
            options.runsPerRound = value;
        else if (!std::strcmp(argv[i], "--shell-runs"))
            options.shellRunsPerRound = value;
        else if (!std::strcmp(argv[i], "--soak-cycles"))
            options.soakCycles = value;
        else if (!std::strcmp(argv[i], "--program-soak-seconds"))
            options.programSoakSeconds = value;
        else if (!std::strcmp(argv[i], "--program-idle-seconds"))
            options.programIdleSeconds = value;
        else if (!std::strcmp(argv[i], "--pause-us"))
            options.pause = std::chrono::microseconds(value);
        else
            throw std::invalid_argument(std::string("unknown option ") + argv[i]);
    }
    return options;
}

// The title path of the main window: a caption that changes is published at once.
class TitledWindow
{
public:
    TitledWindow() { m_window.winId(); }

    void setCaption(const QByteArray &caption)
    {
        if (caption == m_caption)
            return;
        m_caption = caption;
        publishWindowTitle(m_window, windowTitleText(caption));
    }
    const QByteArray &caption() const { return m_caption; }
    xcb_window_t windowId() const { return xcb_window_t(m_window.winId()); }

private:
    QWidget m_window;
    QByteArray m_caption = kProductName.toByteArray();
};

void settleBetweenRuns(const Options &options)
{
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(options.pause);
    QCoreApplication::processEvents();
}

// Passes the question on and notes when the answer came, to split a cycle into its phases.
class ClockedProbe final : public XbmcWindowProbe
{
public:
    explicit ClockedProbe(XbmcWindowProbe &probe) : m_probe(probe) {}
    bool xbmcWindowExists() override
    {
        const bool exists = m_probe.xbmcWindowExists();
        answered = std::chrono::steady_clock::now();
        return exists;
    }
    std::chrono::steady_clock::time_point answered;

private:
    XbmcWindowProbe &m_probe;
};

struct CyclePhases
{
    std::vector<double> probe, exchange, titles;
};

void printRow(const Contender &contender, const Contender &cycle)
{
    const double wall = median(contender.wallMicros);
    const double cpu = median(contender.cpuMicros);
    std::printf("  %-58s %10.1f %10.1f %9.2fx %9.2fx\n", qPrintable(contender.name), wall, cpu,
                wall / median(cycle.wallMicros), cpu / median(cycle.cpuMicros));
}

void printTarget(const char *what, double ratio, bool met)
{
    std::printf("  %-66s %8.2f  %s\n", what, ratio, met ? "met" : "MISSED");
}

void comparePollCycle(const Options &options, const QByteArray &url, const sockaddr_in &server,
                      Desktop &desktop, XbmcWindowProbe &probe, TitledWindow &window)
{
    const std::optional<HttpTarget> target = parseUrl(url);
    const QByteArray request = requestBytes(*target);
    QByteArrayList lineStore;
    QByteArray body;
    QByteArray fetchedBody;
    HttpGetToStream(url, fetchedBody);
    CurlGet curl(url);
    const QByteArray script = shellPassScript(url, window.windowId());
    const int runs = options.runsPerRound;

    ClockedProbe clockedProbe(probe);
    const PollCycle clockedCycle(clockedProbe);
    CyclePhases phases;
    Contender wholeCycle{"Quillcast poll cycle: probe, exchange, lines, fields, title", [&] {
                             using Clock = std::chrono::steady_clock;
                             using Micros = std::chrono::duration<double, std::micro>;
                             lineStore.clear();
                             const Clock::time_point start = Clock::now();
                             Clock::time_point firstCaption;
                             clockedCycle.run(url, lineStore, [&](const QByteArray &caption) {
                                 if (firstCaption == Clock::time_point())
                                     firstCaption = Clock::now();
                                 window.setCaption(caption);
                             });
                             const Clock::time_point end = Clock::now();
                             phases.probe.push_back(Micros(clockedProbe.answered - start).count());
                             phases.exchange.push_back(
                                 Micros(firstCaption - clockedProbe.answered).count());
                             phases.titles.push_back(Micros(end - firstCaption).count());
                             return lineStore.size() > 1 && window.caption() == "Band - Song";
                         }};
    Contender probeAlone{"  its probe alone (XBMC window present)",
                         [&] { return probe.xbmcWindowExists(); }};
    Contender exchangeAlone{"  its exchange alone (HttpGetToStream)",
                            [&] { return HttpGetToStream(url, body) && body == fetchedBody; }};
    Contender replyToTitle{"  its lines, fields and title writes alone", [&] {
                               lineStore = replyLines(fetchedBody);
                               ReplyFields fields;
                               for (const QByteArray &line : std::as_const(lineStore)) {
                                   readFieldLine(line, fields);
                                   window.setCaption(nowPlayingText(fields));
                               }
                               return window.caption() == "Band - Song";
                           }};
    Contender floor{"floor: plain socket connect, send, read to close", [&] {
                        return plainSocketGet(server, request, body) && body.endsWith(fetchedBody);
                    }};
    Contender curlNew{"libcurl easy, new handle per request",
                      [&] { return curl.withNewHandle(body) && body == fetchedBody; }};
    Contender curlReused{"libcurl easy, one handle reused",
                         [&] { return curl.withReusedHandle(body) && body == fetchedBody; }};
    Contender shell{"shell pass: sh -c 'xdotool set_window --name \"$(curl|sed)\"'",
                    [&] { return runShell(script); }};
    for (Contender *contender :
         {&wholeCycle, &probeAlone, &exchangeAlone, &replyToTitle, &floor, &curlNew, &curlReused})
        contender->runsPerRound = runs;
    shell.runsPerRound = options.shellRunsPerRound;

    // One untimed round first: caches, lazy set-up and the first connections.
    const std::vector<Contender *> all = {&wholeCycle, &probeAlone, &exchangeAlone, &replyToTitle,
                                          &floor,      &curlNew,    &curlReused,    &shell};
    const auto settle = [&options] { settleBetweenRuns(options); };
    measureInRounds(all, 1, settle);
    for (Contender *contender : all) {
        contender->wallMicros.clear();
        contender->cpuMicros.clear();
    }
    phases = {};
    measureInRounds(all, options.rounds, settle);
    if (desktop.windowName(window.windowId()) != "Song")
        throw std::runtime_error("the shell pass did not set the window title");

    std::printf("\nOne poll cycle against the others, %d rounds of %d runs each (shell: %d), "
                "%lld us apart, medians\n",
                options.rounds, runs, options.shellRunsPerRound, qlonglong(options.pause.count()));
    std::printf("  %-58s %10s %10s %10s %10s\n", "", "wall us", "CPU us", "wall/cycle",
                "CPU/cycle");
    for (const Contender *contender : all)
        printRow(*contender, wholeCycle);
    std::printf("  Inside the cycle, wall us: probe %.1f, exchange %.1f, lines, fields and title "
                "writes %.1f\n",
                median(phases.probe), median(phases.exchange), median(phases.titles));

    const double cycleWall = median(wholeCycle.wallMicros);
    const double cycleCpu = median(wholeCycle.cpuMicros);
    std::printf("\nTargets\n");
    const double overFloor = cycleWall / median(floor.wallMicros);
    printTarget("whole cycle / floor, wall (at most 1.5)", overFloor, overFloor <= 1.5);
    const double overCurlNew = cycleWall / median(curlNew.wallMicros);
    printTarget("whole cycle / libcurl new handle, wall (at most 1)", overCurlNew,
                overCurlNew <= 1);
    const double overCurlReused = cycleWall / median(curlReused.wallMicros);
    printTarget("whole cycle / libcurl reused handle, wall (at most 1)", overCurlReused,
                overCurlReused <= 1);
    const double shellWall = median(shell.wallMicros) / cycleWall;
    printTarget("shell pass / whole cycle, wall (at least 20)", shellWall, shellWall >= 20);
    const double shellCpu = median(shell.cpuMicros) / cycleCpu;
    printTarget("shell pass / whole cycle, CPU (at least 20)", shellCpu, shellCpu >= 20);
}

void probeOnCrowdedDesktop(const Options &options, Desktop &desktop, xcb_window_t &xbmcWindow,
                           PollCycle &cycle, XbmcWindowProbe &probe, TitledWindow &window)
{
    std::printf("\nThe probe by number of top-level windows, medians of %d runs\n",
                options.rounds * options.runsPerRound / 10);
    std::printf("  %-10s %14s %14s %14s %14s %14s %16s\n", "", "first probe", "probe alone,",
                "XBMC present", "idle cycle,", "XBMC absent", "");
    std::printf("  %-10s %14s %14s %14s %14s %14s %16s\n", "windows", "after, wall us", "wall us",
                "CPU us", "wall us", "CPU us", "idle CPU s/hour");
    const auto writeCaption = [&window](const QByteArray &caption) { window.setCaption(caption); };
    QByteArrayList lineStore;
    double firstAbsentWall = 0;
    double firstPresentWall = 0;
    for (const int windows : {10, 1000}) {
        desktop.fillTo(windows);
        // The first probe after the windows opened learns of them all; later ones of changes.
        const auto catchUpStart = std::chrono::steady_clock::now();
        probe.xbmcWindowExists();
        const double catchUpWall = std::chrono::duration<double, std::micro>(
                                       std::chrono::steady_clock::now() - catchUpStart)
                                       .count();
        Contender present{"present", [&] { return probe.xbmcWindowExists(); }};
        present.runsPerRound = options.runsPerRound / 10;
        measureInRounds({&present}, options.rounds, [&options] { settleBetweenRuns(options); });
        desktop.closeWindow(xbmcWindow);
        // An idle cycle: the probe finds nothing and the caption stays "Quillcast".
        Contender absent{"absent", [&] {
                             cycle.run("127.0.0.1:1/", lineStore, writeCaption);
                             return window.caption() == kProductName;
                         }};
        absent.runsPerRound = options.runsPerRound / 10;
        measureInRounds({&absent}, options.rounds, [&options] { settleBetweenRuns(options); });
        xbmcWindow = desktop.openWindow("xbmc", "XBMC", "XBMC");

        const double presentWall = median(present.wallMicros);
        const double absentWall = median(absent.wallMicros);
        // The timer starts the next cycle a second after this one ends.
        const double cyclesPerHour = 3600 / (1 + absentWall / 1e6);
        std::printf("  %-10d %14.1f %14.1f %14.1f %14.1f %14.1f %16.3f\n", desktop.topLevelCount(),
                    catchUpWall, presentWall, median(present.cpuMicros), absentWall,
                    median(absent.cpuMicros), median(absent.cpuMicros) * cyclesPerHour / 1e6);
        if (firstAbsentWall == 0) {
            firstAbsentWall = absentWall;
            firstPresentWall = presentWall;
        } else {
            std::printf("\nTargets\n");
            const double absentRatio = absentWall / firstAbsentWall;
            const double presentRatio = presentWall / firstPresentWall;
            printTarget("idle cycle 1000 / 10 windows, XBMC absent, wall (at most 2)", absentRatio,
                        absentRatio <= 2);
            printTarget("probe 1000 / 10 windows, XBMC present, wall (at most 2)", presentRatio,
                        presentRatio <= 2);
        }
    }
}

void soakInProcess(const Options &options, const QByteArray &url, PollCycle &cycle,
                   TitledWindow &window)
{
    const auto writeCaption = [&window](const QByteArray &caption) { window.setCaption(caption); };
    QByteArrayList lineStore;
    const long self = long(getpid());
    long rssAfter100 = 0;
    int fdsAfter100 = 0;
    for (int i = 1; i <= options.soakCycles; ++i) {
        cycle.run(url, lineStore, writeCaption);
        QCoreApplication::processEvents();
        if (i == 100) {
            rssAfter100 = residentKb(self);
            fdsAfter100 = openDescriptors(self);
        }
    }
    std::printf("\nSoak in this process: %d poll cycles, timer bypassed\n", options.soakCycles);
    std::printf("  resident memory after 100 cycles %ld kB, after %d cycles %ld kB\n", rssAfter100,
                options.soakCycles, residentKb(self));
    std::printf("  open descriptors after 100 cycles %d, after %d cycles %d\n", fdsAfter100,
                options.soakCycles, openDescriptors(self));
}

void measureRunningProgram(const Options &options, const FakeXbmc &xbmc, Desktop &desktop,
                           xcb_window_t &xbmcWindow)
{
    QTemporaryDir config;
    QFile settings(config.filePath(QStringLiteral("quillcast.conf")));
    if (!settings.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the program's settings");
    settings.write("[General]\nHost=127.0.0.1\nPort=" + QByteArray::number(xbmc.port()) + "\n");
    settings.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(QUILLCAST_PROGRAM), {});
    if (!program.waitForStarted())
        throw std::runtime_error("cannot start " QUILLCAST_PROGRAM);
    const long pid = long(program.processId());

    QThread::sleep(2);
    const long servedAtStart = xbmc.served();
    const long rssAtStart = residentKb(pid);
    const int fdsAtStart = openDescriptors(pid);
    const double soakCpuStart = cpuSeconds(pid);
    QThread::sleep(options.programSoakSeconds);
    const double soakCpu = cpuSeconds(pid) - soakCpuStart;
    const long served = xbmc.served() - servedAtStart;
    const long rssAfterSoak = residentKb(pid);
    const int fdsAfterSoak = openDescriptors(pid);

    desktop.closeWindow(xbmcWindow);
    QThread::sleep(2);
    const double cpuStart = cpuSeconds(pid);
    const long servedBeforeIdle = xbmc.served();
    QThread::sleep(options.programIdleSeconds);
    const double idleCpu = cpuSeconds(pid) - cpuStart;
    const long servedWhileIdle = xbmc.served() - servedBeforeIdle;
    xbmcWindow = desktop.openWindow("xbmc", "XBMC", "XBMC");

    program.terminate();
    program.waitForFinished();

    std::printf("\nThe running program (%s)\n", QUILLCAST_PROGRAM);
    std::printf("  resident memory 2 s after start %ld kB, after %d s more of polling %ld kB "
                "(%ld replies served)\n",
                rssAtStart, options.programSoakSeconds, rssAfterSoak, served);
    std::printf("  open descriptors then %d and %d\n", fdsAtStart, fdsAfterSoak);
    std::printf("  polling XBMC for %d s: %.3f s CPU, %.2f s CPU per hour\n",
                options.programSoakSeconds, soakCpu, soakCpu * 3600 / options.programSoakSeconds);
    std::printf("  XBMC absent for %d s: %.3f s CPU, %.2f s CPU per hour, %ld requests made\n",
                options.programIdleSeconds, idleCpu, idleCpu * 3600 / options.programIdleSeconds,
                servedWhileIdle);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    try {
        options = readOptions(argc, argv);
    } catch (const std::invalid_argument &error) {
        std::fprintf(stderr,
                     "quillcast-bench: %s\nOptions: --rounds N --runs N --shell-runs N "
                     "--soak-cycles N --program-soak-seconds N --program-idle-seconds N "
                     "--pause-us N\n",
                     error.what());
        return 2;
    }
    try {
        // Before QApplication: the server's process must be forked while this one has one thread.
        FakeXbmc xbmc(xbmcPlayingReply());
        QApplication application(argc, argv);
        Desktop desktop;
        xcb_window_t xbmcWindow = desktop.openWindow("xbmc", "XBMC", "XBMC");
        TitledWindow window;
        const std::unique_ptr<XbmcWindowProbe> probe = createXbmcWindowProbe();
        PollCycle cycle(*probe);

        const QByteArray url = currentlyPlayingUrl("127.0.0.1", QByteArray::number(xbmc.port()));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(xbmc.port());
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

        std::printf("Fake XBMC on 127.0.0.1:%u, reply of %lld bytes, %d top-level windows\n",
                    unsigned(xbmc.port()), qlonglong(xbmcPlayingReply().size()),
                    desktop.topLevelCount());
        comparePollCycle(options, url, server, desktop, *probe, window);
        std::fflush(stdout);
        if (options.soakCycles > 0)
            soakInProcess(options, url, cycle, window);
        std::fflush(stdout);
        if (options.programSoakSeconds > 0)
            measureRunningProgram(options, xbmc, desktop, xbmcWindow);
        std::fflush(stdout);
        probeOnCrowdedDesktop(options, desktop, xbmcWindow, cycle, *probe, window);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "quillcast-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
