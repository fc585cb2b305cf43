// Measures what one poll cycle costs next to the least a client must do, to libcurl and to a
// shell pipeline, all against the same fake XBMC on loopback; a Kodi cycle, by its window or
// asked as kodi://, against an XBMC cycle; the overlay with 64 clients following its events
// against none; then the window probe on a crowded desktop, and the memory and idle CPU of the
// running program against an empty Qt window. Prints tables.

#include "contenders.h"
#include "desktop.h"
#include "fakepeer.h"
#include "measure.h"

#include "common/overlay.h"
#include "common/windowtitle.h"
#include "core/httpexchange.h"
#include "core/httprequest.h"
#include "core/kodirpc.h"
#include "core/kodisession.h"
#include "core/poller.h"
#include "core/replytext.h"
#include "core/windowprobe.h"
#include "linux/windowtitle_x11.h"
#include "synccycle.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr std::string_view kArtist = "Band";
constexpr std::string_view kSong = "Song";
constexpr std::string_view kOtherSong = "Other Song";
const std::string kPlayingText = "Band - Song";
const std::string kOtherPlayingText = "Band - Other Song";

// The song that the fake which answers with each song in turn brings after `text`.
std::string otherPlayingText(const std::string &text)
{
    return text == kPlayingText ? kOtherPlayingText : kPlayingText;
}

// The value below which `percent` % of `values` lie (the nearest rank).
double percentile(std::vector<double> values, int percent)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, values.size() * percent / 100)];
}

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

// The publishing step of the main window: the title is written only when the settled text
// changes.
class TitledWindow
{
public:
    TitledWindow() { m_window.winId(); }

    // True when the title was written.
    bool publish(const NowPlaying &nowPlaying)
    {
        if (nowPlaying == m_published)
            return false;
        const bool textChanged = nowPlaying.text != m_published.text;
        if (textChanged)
            publishWindowTitle(m_window,
                               QString::fromStdU16String(windowTitleText(nowPlaying.text)));
        m_published = nowPlaying;
        return textChanged;
    }
    const std::string &text() const { return m_published.text; }
    xcb_window_t windowId() const { return xcb_window_t(m_window.winId()); }

private:
    QWidget m_window;
    NowPlaying m_published;
};

// The media center's window on the benchmark's desktop: XBMC's, Kodi's, or none.
class MediaCenterWindow
{
public:
    explicit MediaCenterWindow(Desktop &desktop) : m_desktop(desktop) {}

    void show(MediaCenter which)
    {
        if (which == m_shown)
            return;
        if (m_shown != MediaCenter::None)
            m_desktop.closeWindow(m_window);
        if (which == MediaCenter::Xbmc)
            m_window = m_desktop.openWindow("xbmc", "XBMC", "XBMC");
        else if (which == MediaCenter::Kodi)
            m_window = m_desktop.openWindow("kodi", "Kodi", "Kodi");
        m_shown = which;
    }

private:
    Desktop &m_desktop;
    xcb_window_t m_window = 0;
    MediaCenter m_shown = MediaCenter::None;
};

void settleBetweenRuns(const Options &options)
{
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(options.pause);
    QCoreApplication::processEvents();
}

// Passes the question on and notes when the answer came, to split a cycle into its phases.
class ClockedProbe final : public MediaCenterProbe
{
public:
    explicit ClockedProbe(MediaCenterProbe &probe) : m_probe(probe) {}
    MediaCenter runningMediaCenter() override
    {
        const MediaCenter running = m_probe.runningMediaCenter();
        answered = std::chrono::steady_clock::now();
        return running;
    }
    std::chrono::steady_clock::time_point answered;

private:
    MediaCenterProbe &m_probe;
};

// Whole cycles, as the main window runs them: the probe and the cycle's start on this thread,
// which stands for the window's, the exchange and settling on the poller's thread, and the
// publishing back here once the poller has told of its news. Split into their phases. When
// there is `alsoShown`, it is shown each outcome after the title, as the program's later outputs
// are.
class ClockedCycles
{
public:
    ClockedCycles(MediaCenterProbe &probe, TitledWindow &window, Output *alsoShown = nullptr,
                  PollLimits limits = {})
        : m_probe(probe), m_poller(
                              m_probe, [this] { newsCame(); }, std::move(limits)),
          m_window(window), m_alsoShown(alsoShown)
    {}

    struct Phases
    {
        std::vector<double> probe, exchangeAndSettling, publishing;
        // The probe, the cycle's start and the publishing: what the window's thread does, in
        // wall time (which counts the time the scheduler gives to others) and in the thread's
        // own CPU time.
        std::vector<double> windowThread;
        std::vector<double> windowThreadCpu;
    };

    // Runs one cycle against the peer at `port` and publishes what it settled on; true when it
    // settled on `text` and wrote the title exactly when `titleWrite` says.
    bool run(const std::string &port, const std::string &text, bool titleWrite, Phases &phases)
    {
        using Clock = std::chrono::steady_clock;
        using Micros = std::chrono::duration<double, std::micro>;
        const Clock::time_point start = Clock::now();
        const double startCpu = threadCpuMicros();
        if (!m_poller.startCycle("127.0.0.1", port))
            return false;
        const Clock::time_point started = Clock::now();
        const double startedCpu = threadCpuMicros();
        {
            std::unique_lock lock(m_mutex);
            m_newsCame.wait(lock, [this] { return m_news; });
            m_news = false;
        }
        const Clock::time_point woken = Clock::now();
        const double wokenCpu = threadCpuMicros();
        Poller::News news = m_poller.collectNews();
        bool settled = news.outcomes.size() == 1 && news.outcomes.front().nowPlaying;
        bool wrote = false;
        if (settled) {
            const CycleOutcome &outcome = news.outcomes.front();
            wrote = m_window.publish(*outcome.nowPlaying);
            if (m_alsoShown)
                m_alsoShown->show(*outcome.nowPlaying, NowPlayingParts::every());
            settled = outcome.nowPlaying->text == text;
        }
        const Clock::time_point end = Clock::now();
        phases.windowThreadCpu.push_back(startedCpu - startCpu + threadCpuMicros() - wokenCpu);
        phases.probe.push_back(Micros(m_probe.answered - start).count());
        phases.exchangeAndSettling.push_back(Micros(woken - started).count());
        phases.publishing.push_back(Micros(end - woken).count());
        phases.windowThread.push_back(Micros((started - start) + (end - woken)).count());
        return news.cycleEnded && settled && wrote == titleWrite;
    }

private:
    static double threadCpuMicros()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
    }

    void newsCame()
    {
        const std::lock_guard lock(m_mutex);
        m_news = true;
        m_newsCame.notify_one();
    }

    ClockedProbe m_probe;
    std::mutex m_mutex;
    std::condition_variable m_newsCame;
    bool m_news = false;
    Poller m_poller;
    TitledWindow &m_window;
    Output *m_alsoShown;
};

// One untimed cycle against the fake that answers with each song in turn, its song published
// on the window: the next cycle brings the other song. Returns the text published.
std::string catchUpWithChangingXbmc(MediaCenterProbe &probe, const FakePeer &changingXbmc,
                                    TitledWindow &window)
{
    const CycleOutcome outcome = SyncCycle(probe).run("127.0.0.1", changingXbmc.portText());
    if (outcome.nowPlaying)
        window.publish(*outcome.nowPlaying);
    return window.text();
}

void printHeader()
{
    std::printf("  %-60s %10s %10s %10s %10s\n", "", "wall us", "CPU us", "wall/cycle",
                "CPU/cycle");
}

void printRow(const Contender &contender, const Contender &cycle)
{
    const double wall = median(contender.wallMicros);
    const double cpu = median(contender.cpuMicros);
    std::printf("  %-60s %10.1f %10.1f %9.2fx %9.2fx\n", contender.name.c_str(), wall, cpu,
                wall / median(cycle.wallMicros), cpu / median(cycle.cpuMicros));
}

void printPhases(const char *cycle, const ClockedCycles::Phases &phases)
{
    std::printf("  Inside the cycle, %s, wall us: probe %.1f, exchange and settling %.1f "
                "(on the poller's thread), publishing %.1f\n",
                cycle, median(phases.probe), median(phases.exchangeAndSettling),
                median(phases.publishing));
    std::vector<double> windowThread = phases.windowThread;
    std::sort(windowThread.begin(), windowThread.end());
    std::printf("  The window's thread, %s, wall us: median %.1f, 99th percentile %.1f, longest "
                "%.1f; its CPU us: median %.1f, longest %.1f\n",
                cycle, median(windowThread), windowThread[windowThread.size() * 99 / 100],
                windowThread.back(), median(phases.windowThreadCpu),
                *std::max_element(phases.windowThreadCpu.begin(), phases.windowThreadCpu.end()));
}

void printTarget(const std::string &what, double ratio, bool met)
{
    std::printf("  %-68s %8.2f  %s\n", what.c_str(), ratio, met ? "met" : "MISSED");
}

void comparePollCycle(const Options &options, const FakePeer &xbmc, const FakePeer &changingXbmc,
                      Desktop &desktop, MediaCenterProbe &probe, TitledWindow &window)
{
    const std::string url = currentlyPlayingUrl("127.0.0.1", xbmc.portText());
    const std::string request = requestBytes(*parseUrl(url));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(xbmc.port());
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string body;
    std::string fetchedBody;
    httpGetBody(url, fetchedBody);
    CurlGet curl(url);
    const std::string script = shellPassScript(url, window.windowId());
    const int runs = options.runsPerRound;

    ClockedCycles cycles(probe, window);
    ClockedCycles::Phases steadyPhases;
    ClockedCycles::Phases changePhases;
    ClockedCycles::Phases untimed;
    Contender steadyCycle{"Quillcast cycle, same song: probe, poller, settle, no write", [&] {
                              return cycles.run(xbmc.portText(), kPlayingText, false, steadyPhases);
                          }};
    // The title shows this song before the runs, whatever ran before them.
    steadyCycle.beforeRound = [&] { cycles.run(xbmc.portText(), kPlayingText, false, untimed); };
    std::string changingText;
    Contender changeCycle{"Quillcast cycle, song changes: ... and one title write", [&] {
                              changingText = otherPlayingText(changingText);
                              return cycles.run(changingXbmc.portText(), changingText, true,
                                                changePhases);
                          }};
    changeCycle.beforeRound = [&] {
        changingText = catchUpWithChangingXbmc(probe, changingXbmc, window);
    };
    Contender probeAlone{"  its probe alone (XBMC window present)",
                         [&] { return probe.runningMediaCenter() == MediaCenter::Xbmc; }};
    Contender exchangeAlone{"  its exchange alone (httpGetBody)",
                            [&] { return httpGetBody(url, body) && body == fetchedBody; }};
    Contender settlingAlone{"  its settling alone: lines, fields, text", [&] {
                                ReplyFields fields;
                                for (const std::string &line : replyLines(fetchedBody))
                                    readFieldLine(line, fields);
                                return nowPlayingOf(fields, Progress::Clock::now()).text ==
                                       kPlayingText;
                            }};
    NowPlaying songs[2];
    songs[0].text = kPlayingText;
    songs[1].text = kOtherPlayingText;
    int nextSong = 0;
    Contender titleWriteAlone{"  one title write alone", [&] {
                                  nextSong = 1 - nextSong;
                                  return window.publish(songs[nextSong]);
                              }};
    titleWriteAlone.beforeRound = [&] {
        nextSong = 0;
        window.publish(songs[nextSong]);
    };
    Contender floor{"floor: plain socket connect, send, read to close", [&] {
                        return plainSocketGet(server, request, body) && body.ends_with(fetchedBody);
                    }};
    Contender curlNew{"libcurl easy, new handle per request",
                      [&] { return curl.withNewHandle(body) && body == fetchedBody; }};
    Contender curlReused{"libcurl easy, one handle reused",
                         [&] { return curl.withReusedHandle(body) && body == fetchedBody; }};
    Contender shell{"shell pass: sh -c 'xdotool set_window --name \"$(curl|sed)\"'",
                    [&] { return runShell(script); }};
    const std::vector<Contender *> all = {
        &steadyCycle,     &changeCycle, &probeAlone, &exchangeAlone, &settlingAlone,
        &titleWriteAlone, &floor,       &curlNew,    &curlReused,    &shell};
    for (Contender *contender : all)
        contender->runsPerRound = runs;
    shell.runsPerRound = options.shellRunsPerRound;

    warmThenMeasure(all, options.rounds, [&options] { settleBetweenRuns(options); });
    if (desktop.windowName(window.windowId()) != kSong)
        throw std::runtime_error("the shell pass did not set the window title");

    std::printf("\nOne poll cycle against the others, %d rounds of %d runs each (shell: %d), "
                "%lld us apart, medians\n",
                options.rounds, runs, options.shellRunsPerRound,
                static_cast<long long>(options.pause.count()));
    printHeader();
    for (const Contender *contender : all)
        printRow(*contender, steadyCycle);
    printPhases("same song", steadyPhases);
    printPhases("song changes", changePhases);

    std::printf("\nTargets\n");
    for (const Contender *cycle : {&steadyCycle, &changeCycle}) {
        const char *which = cycle == &steadyCycle ? "same song" : "song changes";
        const double wall = median(cycle->wallMicros);
        const double overFloor = wall / median(floor.wallMicros);
        printTarget(std::string(which) + ": whole cycle / floor, wall (at most 1.5)", overFloor,
                    overFloor <= 1.5);
        const double overCurlReused = wall / median(curlReused.wallMicros);
        printTarget(std::string(which) + ": whole cycle / libcurl reused handle, wall (at most 1)",
                    overCurlReused, overCurlReused <= 1);
        const double overCurlNew = wall / median(curlNew.wallMicros);
        printTarget(std::string(which) + ": whole cycle / libcurl new handle, wall (at most 1)",
                    overCurlNew, overCurlNew <= 1);
    }
    for (const auto &[which, phases] :
         {std::pair{"same song", &steadyPhases}, std::pair{"song changes", &changePhases}}) {
        // Busy is working: the thread's own CPU time, not the time others ran meanwhile.
        const double longest =
            *std::max_element(phases->windowThreadCpu.begin(), phases->windowThreadCpu.end()) /
            1000;
        printTarget(std::string(which) +
                        ": longest time the window's thread is busy, CPU ms (at most 1)",
                    longest, longest <= 1);
    }
    const double shellWall = median(shell.wallMicros) / median(steadyCycle.wallMicros);
    printTarget("shell pass / whole cycle (same song), wall (at least 20)", shellWall,
                shellWall >= 20);
    const double shellCpu = median(shell.cpuMicros) / median(steadyCycle.cpuMicros);
    printTarget("shell pass / whole cycle (same song), CPU (at least 20)", shellCpu,
                shellCpu >= 20);
}

void compareKodiCycle(const Options &options, const FakePeer &xbmc, const FakePeer &kodi,
                      MediaCenterWindow &mediaCenter, MediaCenterProbe &probe, TitledWindow &window)
{
    // With Kodi's window shown, its web server is asked only once this computer's TCP interface
    // has refused for 5 s, and from then on every cycle. These cycles look for no TCP interface
    // here, and so ask the web server from the first.
    PollLimits webServerOnly;
    webServerOnly.kodiTcp.localHosts.clear();
    ClockedCycles cycles(probe, window, nullptr, webServerOnly);
    ClockedCycles::Phases xbmcPhases;
    ClockedCycles::Phases kodiPhases;
    ClockedCycles::Phases untimed;
    // Only one media center runs at a time, or XBMC would win: each contender's rounds start
    // with its own window shown, and one untimed cycle in which the probe learns of it.
    Contender xbmcCycle{"XBMC cycle, same song: window \"XBMC\", GET of the page", [&] {
                            return cycles.run(xbmc.portText(), kPlayingText, false, xbmcPhases);
                        }};
    xbmcCycle.beforeRound = [&] {
        mediaCenter.show(MediaCenter::Xbmc);
        cycles.run(xbmc.portText(), kPlayingText, false, untimed);
    };
    Contender kodiCycle{"Kodi cycle, same song: window \"Kodi\", JSON-RPC batch POST", [&] {
                            return cycles.run(kodi.portText(), kPlayingText, false, kodiPhases);
                        }};
    kodiCycle.beforeRound = [&] {
        mediaCenter.show(MediaCenter::Kodi);
        cycles.run(kodi.portText(), kPlayingText, false, untimed);
    };
    // Asked as kodi://, the cycle asks Kodi whatever the desktop shows: here no window at all.
    const SyncCycle cycle(probe);
    Contender directKodiCycle{"Kodi cycle, same song: host kodi://, no window, the same POST", [&] {
                                  const CycleOutcome outcome =
                                      cycle.run("kodi://127.0.0.1", kodi.portText());
                                  return outcome.nowPlaying &&
                                         outcome.nowPlaying->text == kPlayingText &&
                                         !window.publish(*outcome.nowPlaying);
                              }};
    directKodiCycle.beforeRound = [&] { mediaCenter.show(MediaCenter::None); };
    KodiAlbums albums;
    Contender kodiExchange{"  its exchange and reading alone (askKodi)", [&] {
                               const KodiReading reading =
                                   askKodi("127.0.0.1", kodi.portText(), ExchangeLimits{}, albums);
                               return reading.nowPlaying &&
                                      reading.nowPlaying->text == kPlayingText;
                           }};
    const std::vector<Contender *> all = {&xbmcCycle, &kodiCycle, &directKodiCycle, &kodiExchange};
    for (Contender *contender : all)
        contender->runsPerRound = options.runsPerRound;
    warmThenMeasure(all, options.rounds, [&options] { settleBetweenRuns(options); });
    mediaCenter.show(MediaCenter::Xbmc);

    std::printf("\nA Kodi cycle against an XBMC cycle, %d rounds of %d runs each, medians\n",
                options.rounds, options.runsPerRound);
    printHeader();
    for (const Contender *contender : all)
        printRow(*contender, xbmcCycle);
    printPhases("XBMC", xbmcPhases);
    printPhases("Kodi", kodiPhases);
}

void probeOnCrowdedDesktop(const Options &options, Desktop &desktop, MediaCenterWindow &mediaCenter,
                           MediaCenterProbe &probe, TitledWindow &window)
{
    std::printf("\nThe probe by number of top-level windows, medians of %d runs\n",
                options.rounds * options.runsPerRound / 10);
    std::printf("  %-10s %14s %14s %14s %14s %14s %16s\n", "", "first probe", "probe alone,",
                "XBMC present", "idle cycle,", "XBMC absent", "");
    std::printf("  %-10s %14s %14s %14s %14s %14s %16s\n", "windows", "after, wall us", "wall us",
                "CPU us", "wall us", "CPU us", "idle CPU s/hour");
    const SyncCycle cycle(probe);
    double firstAbsentWall = 0;
    double firstPresentWall = 0;
    for (const int windows : {10, 1000}) {
        desktop.fillTo(windows);
        // The first probe after the windows opened learns of them all; later ones of changes.
        const auto catchUpStart = std::chrono::steady_clock::now();
        probe.runningMediaCenter();
        const double catchUpWall = std::chrono::duration<double, std::micro>(
                                       std::chrono::steady_clock::now() - catchUpStart)
                                       .count();
        Contender present{"present",
                          [&] { return probe.runningMediaCenter() == MediaCenter::Xbmc; }};
        present.runsPerRound = options.runsPerRound / 10;
        measureInRounds({&present}, options.rounds, [&options] { settleBetweenRuns(options); });
        mediaCenter.show(MediaCenter::None);
        // An idle cycle: the probe finds nothing and the title says "Quillcast".
        Contender absent{"absent", [&] {
                             const CycleOutcome outcome = cycle.run("127.0.0.1", "1");
                             if (outcome.nowPlaying)
                                 window.publish(*outcome.nowPlaying);
                             return window.text() == kProductName;
                         }};
        absent.runsPerRound = options.runsPerRound / 10;
        measureInRounds({&absent}, options.rounds, [&options] { settleBetweenRuns(options); });
        mediaCenter.show(MediaCenter::Xbmc);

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

void soakInProcess(const Options &options, const FakePeer &xbmc, MediaCenterProbe &probe,
                   TitledWindow &window)
{
    const SyncCycle cycle(probe);
    const long self = long(getpid());
    long rssAfter100 = 0;
    int fdsAfter100 = 0;
    for (int i = 1; i <= options.soakCycles; ++i) {
        const CycleOutcome outcome = cycle.run("127.0.0.1", xbmc.portText());
        if (outcome.nowPlaying)
            window.publish(*outcome.nowPlaying);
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

// A program started by the benchmark, ended with it.
class Started
{
public:
    Started(const char *program, const QProcessEnvironment &environment,
            const QStringList &arguments = {})
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QString::fromUtf8(program), arguments);
        if (!m_process.waitForStarted())
            throw std::runtime_error(std::string("cannot start ") + program);
    }
    ~Started()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }

    long pid() const { return long(m_process.processId()); }

private:
    QProcess m_process;
};

void measureRunningProgram(const Options &options, const FakePeer &xbmc,
                           MediaCenterWindow &mediaCenter)
{
    QTemporaryDir config;
    std::ofstream(config.filePath(QStringLiteral("quillcast.conf")).toStdString())
        << "[General]\nHost=127.0.0.1\nPort=" << xbmc.port() << "\n";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    // Both start together and are weighed at the same moments.
    const Started program(QUILLCAST_PROGRAM, environment);
    const Started emptyWindow(EMPTY_WINDOW_PROGRAM, environment);
    const long pids[2] = {program.pid(), emptyWindow.pid()};
    long rssAtStart[2], rssAfterSoak[2], rssAfterIdle[2];
    int fdsAtStart[2], fdsAfterSoak[2];
    double soakCpu[2], idleCpu[2];

    QThread::sleep(2);
    const long servedAtStart = xbmc.served();
    for (int i : {0, 1}) {
        rssAtStart[i] = residentKb(pids[i]);
        fdsAtStart[i] = openDescriptors(pids[i]);
        soakCpu[i] = cpuSeconds(pids[i]);
    }
    QThread::sleep(options.programSoakSeconds);
    const long served = xbmc.served() - servedAtStart;
    for (int i : {0, 1}) {
        soakCpu[i] = cpuSeconds(pids[i]) - soakCpu[i];
        rssAfterSoak[i] = residentKb(pids[i]);
        fdsAfterSoak[i] = openDescriptors(pids[i]);
    }

    mediaCenter.show(MediaCenter::None);
    QThread::sleep(2);
    const long servedBeforeIdle = xbmc.served();
    for (int i : {0, 1})
        idleCpu[i] = cpuSeconds(pids[i]);
    QThread::sleep(options.programIdleSeconds);
    const long servedWhileIdle = xbmc.served() - servedBeforeIdle;
    for (int i : {0, 1}) {
        idleCpu[i] = cpuSeconds(pids[i]) - idleCpu[i];
        rssAfterIdle[i] = residentKb(pids[i]);
    }
    mediaCenter.show(MediaCenter::Xbmc);

    const auto perHour = [](double seconds, int over) { return seconds * 3600 / over; };
    // Named from the project's folder: the figures are to be read on any machine.
    const auto fromProject = [](const char *path) {
        return std::filesystem::path(path).lexically_relative(QUILLCAST_SOURCE_DIR).string();
    };
    std::printf("\nThe running program (%s)\nagainst an empty Qt Widgets window (%s), both "
                "started together\n",
                fromProject(QUILLCAST_PROGRAM).c_str(), fromProject(EMPTY_WINDOW_PROGRAM).c_str());
    std::printf("  %-60s %12s %12s %8s\n", "", "Quillcast", "empty window", "ratio");
    const auto row = [](const std::string &what, double quillcast, double empty,
                        const char *format) {
        char figures[2][32];
        std::snprintf(figures[0], sizeof figures[0], format, quillcast);
        std::snprintf(figures[1], sizeof figures[1], format, empty);
        if (empty > 0)
            std::printf("  %-60s %12s %12s %7.2fx\n", what.c_str(), figures[0], figures[1],
                        quillcast / empty);
        else
            std::printf("  %-60s %12s %12s %8s\n", what.c_str(), figures[0], figures[1], "-");
    };
    row("resident memory 2 s after start, kB", double(rssAtStart[0]), double(rssAtStart[1]),
        "%.0f");
    row("resident memory after " + std::to_string(options.programSoakSeconds) +
            " s more of polling, kB",
        double(rssAfterSoak[0]), double(rssAfterSoak[1]), "%.0f");
    row("resident memory after " + std::to_string(options.programIdleSeconds) +
            " s more with XBMC absent, kB",
        double(rssAfterIdle[0]), double(rssAfterIdle[1]), "%.0f");
    row("open descriptors 2 s after start", fdsAtStart[0], fdsAtStart[1], "%.0f");
    row("open descriptors after polling", fdsAfterSoak[0], fdsAfterSoak[1], "%.0f");
    row("CPU s per hour while polling XBMC", perHour(soakCpu[0], options.programSoakSeconds),
        perHour(soakCpu[1], options.programSoakSeconds), "%.3f");
    row("CPU s per hour while XBMC is absent", perHour(idleCpu[0], options.programIdleSeconds),
        perHour(idleCpu[1], options.programIdleSeconds), "%.3f");
    std::printf("  replies served while polling %ld, requests made while XBMC was absent %ld\n",
                served, servedWhileIdle);

    std::printf("\nTargets\n");
    const double memory = double(rssAfterIdle[0]) / double(rssAfterIdle[1]);
    printTarget("resident memory / empty window, at the end (at most 1.1)", memory, memory <= 1.1);
    const double idlePerHour = perHour(idleCpu[0], options.programIdleSeconds);
    printTarget("CPU s per hour while XBMC is absent (at most 0.5)", idlePerHour,
                idlePerHour <= 0.5);
}

// Kodi's TCP interface, played on a free loopback port from a thread of its own: it answers each
// request with the song it is set to, and writes a notification when told.
class TcpKodi
{
public:
    TcpKodi()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) ||
            ::listen(m_listener, 1) ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length))
            throw std::runtime_error("cannot listen for Quillcast as Kodi");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~TcpKodi()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::shutdown(m_client, SHUT_RDWR);
        m_thread.join();
        ::close(m_client);
        ::close(m_listener);
    }

    std::string portText() const { return std::to_string(m_port); }
    void setSong(std::string_view title)
    {
        const std::lock_guard lock(m_mutex);
        m_title = title;
    }
    void notifyPlay()
    {
        const std::lock_guard lock(m_mutex);
        write(R"({"jsonrpc":"2.0","method":"Player.OnPlay","params":{"data":{"item":)"
              R"({"type":"unknown"},"player":{"playerid":0,"speed":1}},"sender":"xbmc"}})");
    }

private:
    void serve()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        // As a server of small messages should: each write goes out at once.
        const int noDelay = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        {
            const std::lock_guard lock(m_mutex);
            m_client = client;
        }
        std::string pending;
        char buffer[4096];
        while (true) {
            const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
            if (received <= 0)
                return;
            pending.append(buffer, std::size_t(received));
            // Quillcast's one request is a batch: it is whole once its array closes.
            if (pending.back() != ']')
                continue;
            pending.clear();
            const std::lock_guard lock(m_mutex);
            write(R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Artist":"Band",)"
                  R"("MusicPlayer.Title":")" +
                  m_title +
                  R"(","Player.Filenameandpath":"/nonexistent/song.flac"}},)"
                  R"({"id":2,"jsonrpc":"2.0","result":{"Player.IsInternetStream":false,)"
                  R"("Player.Paused":false}}])");
        }
    }
    void write(std::string_view bytes)
    {
        while (!bytes.empty() && m_client >= 0) {
            const ssize_t sent = ::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            bytes.remove_prefix(std::size_t(sent));
        }
    }

    int m_listener = -1;
    int m_client = -1;
    std::uint16_t m_port = 0;
    std::mutex m_mutex;
    std::string m_title{kSong};
    std::thread m_thread;
};

class NothingRuns final : public MediaCenterProbe
{
public:
    MediaCenter runningMediaCenter() override { return MediaCenter::None; }
};

// A poller that follows a fake Kodi on its TCP interface, as the window's thread drives it:
// each song that Kodi tells of is published on the window.
class FollowedKodi
{
public:
    explicit FollowedKodi(TitledWindow &window)
        : m_poller(
              m_probe, [this] { newsCame(); }, limitsFor(m_kodi)),
          m_window(window)
    {
        m_window.publish(NowPlaying{});
        m_poller.startCycle("localhost", "80");
        publishedOnce(kPlayingText);
    }

    struct Change
    {
        double lagMicros; // from the notification to the title write
        NowPlaying published;
    };
    // Kodi plays the other song and writes its notification.
    Change changeSong(const Options &options)
    {
        using Clock = std::chrono::steady_clock;
        m_other = !m_other;
        m_kodi.setSong(m_other ? kOtherSong : kSong);
        // Songs change seconds apart; the session asks at most every 20 ms, against storms.
        std::this_thread::sleep_for(kShortestAskGap * 3);
        settleBetweenRuns(options);
        const Clock::time_point notified = Clock::now();
        m_kodi.notifyPlay();
        NowPlaying published = publishedOnce(m_other ? kOtherPlayingText : kPlayingText);
        return {std::chrono::duration<double, std::micro>(Clock::now() - notified).count(),
                std::move(published)};
    }

private:
    static PollLimits limitsFor(const TcpKodi &kodi)
    {
        PollLimits limits;
        limits.kodiTcp = {kodi.portText(), {"127.0.0.1"}};
        return limits;
    }

    void newsCame()
    {
        const std::lock_guard lock(m_mutex);
        m_news = true;
        m_newsCame.notify_one();
    }

    // Takes the news until one of them tells `text`, and publishes it.
    NowPlaying publishedOnce(const std::string &text)
    {
        while (true) {
            {
                std::unique_lock lock(m_mutex);
                if (!m_newsCame.wait_for(lock, std::chrono::seconds(10), [&] { return m_news; }))
                    throw std::runtime_error("Quillcast did not follow the fake Kodi");
                m_news = false;
            }
            for (const CycleOutcome &outcome : m_poller.collectNews().outcomes) {
                if (outcome.nowPlaying && outcome.nowPlaying->text == text) {
                    m_window.publish(*outcome.nowPlaying);
                    return *outcome.nowPlaying;
                }
            }
        }
    }

    TcpKodi m_kodi;
    NothingRuns m_probe;
    std::mutex m_mutex;
    std::condition_variable m_newsCame;
    bool m_news = false;
    Poller m_poller;
    TitledWindow &m_window;
    bool m_other = false;
};

// From a notification that Kodi writes on its TCP interface to the title write, in process; and
// the running program's CPU while it follows Kodi there, against its CPU while it polls Kodi's
// web server once a second.
void followKodi(const Options &options, const FakePeer &kodiWebServer,
                MediaCenterWindow &mediaCenter, TitledWindow &window)
{
    FollowedKodi kodi(window);
    const int runs = options.rounds * options.runsPerRound / 10;
    std::vector<double> micros;
    for (int i = 0; i < runs; ++i)
        micros.push_back(kodi.changeSong(options).lagMicros);
    std::sort(micros.begin(), micros.end());
    const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    std::printf("\nKodi's TCP interface: from a notification written by a fake Kodi to the title "
                "write, %d changes\n",
                runs);
    std::printf("  median %.1f us, 99th percentile %.1f us, longest %.1f us\n", median(micros), p99,
                micros.back());

    if (options.programIdleSeconds <= 0)
        return;
    QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    double followingCpu = 0;
    double pollingCpu = 0;
    {
        // Kodi on this computer, as it is found with no setup.
        mediaCenter.show(MediaCenter::None);
        const Started tcpKodi(FAKE_XBMC_PROGRAM, environment,
                              {QStringLiteral("--kodi-tcp"), QStringLiteral("--no-window")});
        QThread::sleep(1);
        const Started program(QUILLCAST_PROGRAM, environment);
        QThread::sleep(3);
        followingCpu = cpuSeconds(program.pid());
        QThread::sleep(options.programIdleSeconds);
        followingCpu = cpuSeconds(program.pid()) - followingCpu;
    }
    {
        // Kodi's window and its web server, typed: a question every second.
        std::ofstream(config.filePath(QStringLiteral("quillcast.conf")).toStdString())
            << "[General]\nHost=127.0.0.1\nPort=" << kodiWebServer.port() << "\n";
        mediaCenter.show(MediaCenter::Kodi);
        const Started program(QUILLCAST_PROGRAM, environment);
        QThread::sleep(3);
        pollingCpu = cpuSeconds(program.pid());
        QThread::sleep(options.programIdleSeconds);
        pollingCpu = cpuSeconds(program.pid()) - pollingCpu;
        mediaCenter.show(MediaCenter::Xbmc);
    }
    const auto perHour = [&options](double seconds) {
        return seconds * 3600 / options.programIdleSeconds;
    };
    std::printf("  the running program's CPU s per hour, the same song all along, over %d s:\n",
                options.programIdleSeconds);
    std::printf("    following Kodi on its TCP interface %.3f, polling its web server %.3f, "
                "ratio %.2fx\n",
                perHour(followingCpu), perHour(pollingCpu), followingCpu / pollingCpu);
    std::printf("\nTargets\n");
    const double medianMs = median(micros) / 1000;
    printTarget("notification to title write, median ms (at most 5)", medianMs, medianMs <= 5);
    const double p99Ms = p99 / 1000;
    printTarget("notification to title write, 99th percentile ms (at most 5)", p99Ms, p99Ms <= 5);
}

// Clients that follow the overlay's events on loopback, as OBS's browser sources do: a thread
// of their own reads each event as it comes.
class OverlayFollowers
{
public:
    OverlayFollowers(std::uint16_t port, int count) : m_port(port), m_count(count)
    {
        // All they keep, their thread included, is taken now, so that the memory of the
        // overlay's side is what grows as they connect.
        m_followers.reserve(std::size_t(count));
        m_polled.reserve(std::size_t(count) + 1);
        if (::pipe2(m_stop, O_CLOEXEC))
            throw std::runtime_error("cannot make the followers' pipe");
        m_reader = std::thread([this] { readAll(); });
    }
    ~OverlayFollowers()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_started = true;
        }
        m_startSignal.notify_one();
        ::write(m_stop[1], "x", 1);
        m_reader.join();
        for (const Follower &follower : m_followers)
            ::close(follower.socket);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    OverlayFollowers(const OverlayFollowers &) = delete;
    OverlayFollowers &operator=(const OverlayFollowers &) = delete;

    // Connects them all, each asking for the events, and waits for the first event of each.
    void follow()
    {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(m_port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string request =
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
            "\r\nAccept: text/event-stream\r\n\r\n";
        {
            const std::lock_guard lock(m_mutex);
            for (int i = 0; i < m_count; ++i) {
                const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (socket < 0)
                    throw std::runtime_error("cannot open a follower's socket");
                m_followers.push_back({socket});
                if (::connect(socket, reinterpret_cast<const sockaddr *>(&server), sizeof server) ||
                    ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) !=
                        ssize_t(request.size()))
                    throw std::runtime_error("a follower cannot reach the overlay");
            }
            m_started = true;
        }
        m_startSignal.notify_one();
        awaitEvent();
    }

    // Waits until each follower has read one more event.
    void awaitEvent()
    {
        std::unique_lock lock(m_mutex);
        ++m_expected;
        if (!m_progress.wait_for(lock, std::chrono::seconds(10),
                                 [this] { return m_failure || m_leastRead >= m_expected; }))
            throw std::runtime_error("the overlay's event did not reach every follower");
        if (m_failure)
            throw std::runtime_error(m_failure);
    }

private:
    struct Follower
    {
        int socket;
        int events = 0;
        int endSeen = 0; // how much of the end of an event, "}\n\n", the last bytes were
    };

    // On the followers' thread, from follow() to the end.
    void readAll()
    {
        {
            std::unique_lock lock(m_mutex);
            m_startSignal.wait(lock, [this] { return m_started; });
        }
        for (const Follower &follower : m_followers)
            m_polled.push_back({follower.socket, POLLIN, 0});
        m_polled.push_back({m_stop[0], POLLIN, 0});
        while (::poll(m_polled.data(), m_polled.size(), -1) >= 0 && !m_polled.back().revents) {
            for (std::size_t i = 0; i < m_followers.size(); ++i) {
                if (m_polled[i].revents && !read(m_followers[i])) {
                    fail("the overlay let a follower go");
                    return;
                }
            }
            const int leastRead = std::min_element(m_followers.begin(), m_followers.end(),
                                                   [](const Follower &a, const Follower &b) {
                                                       return a.events < b.events;
                                                   })
                                      ->events;
            const std::lock_guard lock(m_mutex);
            if (leastRead != m_leastRead) {
                m_leastRead = leastRead;
                m_progress.notify_one();
            }
        }
    }

    // Reads what came and counts the events; false when the server closed.
    bool read(Follower &follower)
    {
        const ssize_t received =
            ::recv(follower.socket, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        for (ssize_t i = 0; i < received; ++i) {
            const char c = m_buffer[std::size_t(i)];
            if (c == '\n' && follower.endSeen == 2) {
                ++follower.events;
                follower.endSeen = 0;
            } else if (c == '\n' && follower.endSeen == 1) {
                follower.endSeen = 2;
            } else {
                follower.endSeen = c == '}' ? 1 : 0;
            }
        }
        return true;
    }

    void fail(const char *why)
    {
        const std::lock_guard lock(m_mutex);
        m_failure = why;
        m_progress.notify_one();
    }

    std::uint16_t m_port;
    int m_count;
    std::vector<Follower> m_followers;
    std::vector<pollfd> m_polled;
    std::array<char, 16 * 1024> m_buffer{};
    int m_stop[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_startSignal;
    bool m_started = false;
    std::condition_variable m_progress;
    int m_leastRead = 0;
    int m_expected = 0;
    const char *m_failure = nullptr;
    std::thread m_reader;
};

// Resident memory of this process in kB, once the allocator has handed back the pages it holds
// free, so that what is in use is counted and not what was in use before.
long residentKbInUse()
{
    malloc_trim(0);
    return residentKb(long(getpid()));
}

// The overlay's clients against the window's thread: two overlay outputs alike, one with no
// client and one with 64 following its events, shown after the title in interleaved rounds;
// the title's lag after a notification of Kodi, the window's thread per cycle, and the memory
// that each follower takes.
void compareOverlayFollowers(const Options &options, const FakePeer &changingXbmc,
                             MediaCenterProbe &probe, TitledWindow &window)
{
    constexpr int kFollowers = 64;
    OverlayOutput unfollowed({"127.0.0.1", 0});
    OverlayOutput followed({"127.0.0.1", 0});
    OverlayFollowers followers(followed.port(), kFollowers);
    NowPlaying song;
    song.playback = Playback::Playing;
    song.artists = {std::string(kArtist)};
    song.title = kSong;
    song.text = kPlayingText;
    followed.show(song, NowPlayingParts::every());
    unfollowed.show(song, NowPlayingParts::every());

    const long residentAlone = residentKbInUse();
    followers.follow();
    song.title = kOtherSong;
    song.text = kOtherPlayingText;
    followed.show(song, NowPlayingParts::every());
    followers.awaitEvent();
    const long residentFollowed = residentKbInUse();

    // The followed overlay is shown a stop before each round of its own, so that its first
    // song in the round is news to it whichever song the fake plays then.
    const auto freshRound = [&] {
        followed.show(NowPlaying{}, NowPlayingParts::every());
        followers.awaitEvent();
    };

    ClockedCycles unfollowedCycles(probe, window, &unfollowed);
    ClockedCycles followedCycles(probe, window, &followed);
    ClockedCycles::Phases unfollowedPhases;
    ClockedCycles::Phases followedPhases;
    std::string changingText;
    Contender unfollowedCycle{"song changes, overlay with no client", [&] {
                                  changingText = otherPlayingText(changingText);
                                  return unfollowedCycles.run(changingXbmc.portText(), changingText,
                                                              true, unfollowedPhases);
                              }};
    unfollowedCycle.beforeRound = [&] {
        changingText = catchUpWithChangingXbmc(probe, changingXbmc, window);
    };
    Contender followedCycle{"song changes, overlay with 64 followers", [&] {
                                changingText = otherPlayingText(changingText);
                                const bool ran = followedCycles.run(
                                    changingXbmc.portText(), changingText, true, followedPhases);
                                followers.awaitEvent();
                                return ran;
                            }};
    followedCycle.beforeRound = [&] {
        changingText = catchUpWithChangingXbmc(probe, changingXbmc, window);
        freshRound();
    };
    const std::vector<Contender *> cycles = {&unfollowedCycle, &followedCycle};
    for (Contender *contender : cycles)
        contender->runsPerRound = options.runsPerRound;
    const auto between = [&options] { settleBetweenRuns(options); };
    measureInRounds(cycles, 1, between);
    unfollowedPhases = {};
    followedPhases = {};
    measureInRounds(cycles, options.rounds, between);

    // Kodi tells of each change on its TCP interface; the changes alternate between the two
    // overlays, round by round.
    FollowedKodi kodi(window);
    const int changesPerRound = std::max(1, options.runsPerRound / 5);
    std::vector<double> unfollowedLag;
    std::vector<double> followedLag;
    std::vector<double> eventAtAll; // from the overlay's show to the event read by each follower
    using Clock = std::chrono::steady_clock;
    using Micros = std::chrono::duration<double, std::micro>;
    for (int round = 0; round < options.rounds; ++round) {
        // The overlay is shown after the title, as the program's later outputs are.
        for (int i = 0; i < changesPerRound; ++i) {
            const FollowedKodi::Change change = kodi.changeSong(options);
            unfollowedLag.push_back(change.lagMicros);
            unfollowed.show(change.published, NowPlayingParts::every());
        }
        freshRound();
        for (int i = 0; i < changesPerRound; ++i) {
            const FollowedKodi::Change change = kodi.changeSong(options);
            followedLag.push_back(change.lagMicros);
            const Clock::time_point shown = Clock::now();
            followed.show(change.published, NowPlayingParts::every());
            followers.awaitEvent();
            eventAtAll.push_back(Micros(Clock::now() - shown).count());
        }
    }

    std::printf("\nThe overlay with %d clients following its events against none: %d rounds of "
                "%d cycles and of %d notifications of Kodi each, interleaved\n",
                kFollowers, options.rounds, options.runsPerRound, changesPerRound);
    std::printf("  %-62s %12s %12s %8s\n", "", "no client", "64 followers", "ratio");
    const auto row = [](const char *what, double unfollowedFigure, double followedFigure) {
        std::printf("  %-62s %12.1f %12.1f %7.2fx\n", what, unfollowedFigure, followedFigure,
                    followedFigure / unfollowedFigure);
        return followedFigure / unfollowedFigure;
    };
    const double lagMedian = row("Kodi's notification to title write, median us",
                                 median(unfollowedLag), median(followedLag));
    const double lagP99 = row("Kodi's notification to title write, 99th percentile us",
                              percentile(unfollowedLag, 99), percentile(followedLag, 99));
    // The longest of all is whatever else the machine did worst, once. The median over the
    // rounds of each round's longest turn is a longest turn that both sides meet alike.
    const auto medianRoundLongest = [&options](const std::vector<double> &turns) {
        std::vector<double> longest;
        const auto perRound = std::ptrdiff_t(options.runsPerRound);
        for (auto round = turns.begin(); turns.end() - round >= perRound; round += perRound)
            longest.push_back(*std::max_element(round, round + perRound));
        return median(longest);
    };
    const ClockedCycles::Phases &alone = unfollowedPhases;
    const ClockedCycles::Phases &with = followedPhases;
    row("window's thread per cycle (title, then overlay), wall median us",
        median(alone.windowThread), median(with.windowThread));
    row("window's thread per cycle, wall 99th percentile us", percentile(alone.windowThread, 99),
        percentile(with.windowThread, 99));
    row("window's thread per cycle, wall longest us", percentile(alone.windowThread, 100),
        percentile(with.windowThread, 100));
    const double longestWall =
        row("window's thread, longest turn of a round, wall median us",
            medianRoundLongest(alone.windowThread), medianRoundLongest(with.windowThread));
    row("window's thread per cycle, CPU median us", median(alone.windowThreadCpu),
        median(with.windowThreadCpu));
    row("window's thread per cycle, CPU longest us", percentile(alone.windowThreadCpu, 100),
        percentile(with.windowThreadCpu, 100));
    const double longestCpu =
        row("window's thread, longest turn of a round, CPU median us",
            medianRoundLongest(alone.windowThreadCpu), medianRoundLongest(with.windowThreadCpu));
    row("  its publishing alone (title, then overlay), wall median us", median(alone.publishing),
        median(with.publishing));
    std::printf("  %-62s %12s %12.1f\n", "show to the event read by all 64 followers, median us",
                "", median(eventAtAll));
    std::printf("  %-62s %12s %12.1f\n", "show to the event read by all 64 followers, p99 us", "",
                percentile(eventAtAll, 99));
    std::printf("  %-62s %12ld %12ld\n", "resident memory in use, kB", residentAlone,
                residentFollowed);
    std::printf("  resident memory per follower, connected and sent one event: %.1f kB\n",
                double(residentFollowed - residentAlone) / kFollowers);

    std::printf("\nTargets\n");
    printTarget("title lag, 64 followers / no client, median (at most 1.1)", lagMedian,
                lagMedian <= 1.1);
    printTarget("title lag, 64 followers / no client, 99th percentile (at most 1.1)", lagP99,
                lagP99 <= 1.1);
    printTarget("window's thread, longest turn of a round, 64 followers / none, CPU (at most 1.1)",
                longestCpu, longestCpu <= 1.1);
    printTarget("window's thread, longest turn of a round, 64 followers / none, wall (at most 1.1)",
                longestWall, longestWall <= 1.1);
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
        // Before QApplication: the servers' processes must be forked while this one has one
        // thread.
        const std::string xbmcReply = xbmcPlayingReply(kArtist, kSong);
        const FakePeer xbmc({xbmcReply});
        const FakePeer changingXbmc({xbmcReply, xbmcPlayingReply(kArtist, kOtherSong)});
        const FakePeer kodi({kodiPlayingReply(kArtist, kSong)});
        QApplication application(argc, argv);
        Desktop desktop;
        MediaCenterWindow mediaCenter(desktop);
        mediaCenter.show(MediaCenter::Xbmc);
        TitledWindow window;
        const std::unique_ptr<MediaCenterProbe> probe = createMediaCenterProbe();

        std::printf("Fake XBMC on 127.0.0.1:%u, reply of %zu bytes, %d top-level windows\n",
                    unsigned(xbmc.port()), xbmcReply.size(), desktop.topLevelCount());
        comparePollCycle(options, xbmc, changingXbmc, desktop, *probe, window);
        std::fflush(stdout);
        compareKodiCycle(options, xbmc, kodi, mediaCenter, *probe, window);
        std::fflush(stdout);
        followKodi(options, kodi, mediaCenter, window);
        std::fflush(stdout);
        compareOverlayFollowers(options, changingXbmc, *probe, window);
        std::fflush(stdout);
        if (options.soakCycles > 0)
            soakInProcess(options, xbmc, *probe, window);
        std::fflush(stdout);
        if (options.programSoakSeconds > 0)
            measureRunningProgram(options, xbmc, mediaCenter);
        std::fflush(stdout);
        probeOnCrowdedDesktop(options, desktop, mediaCenter, *probe, window);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "quillcast-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
