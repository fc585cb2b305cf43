/*
 * Checks that one media center probe keeps giving the right answer as windows appear, change their
 * properties or close. Each row builds a starting arrangement, asks the probe, makes its change
 * through X11Fixture and asks the same probe again. The first question matters as much as the
 * second, because it lets the probe form an answer that the change then makes out of date. Every
 * change is tried both with and without a turn of Qt's event loop before the last question.
 */
#include "core/windowprobe.h"

#include "x11fixture.h"

#include <QTest>

#include <vector>

// One probe kept for the life of the program learns of changes from the X server, either as
// they come, while the event loop runs, or all at once when it is asked.
class TestDesktopWatch : public QObject
{
    Q_OBJECT

public:
    enum class Change
    {
        ClientAppearsInFrame,
        FrameTakesAClass,
        ApplicationWindowLosesItsClass,
        WindowTakesXbmcClassAndTitle,
        WindowTakesXbmcTitleThenClass,
        XbmcWindowCloses,
    };
    Q_ENUM(Change)

private slots:
    void initTestCase();
    void changeBetweenProbes_data();
    void changeBetweenProbes();

private:
    X11Fixture m_x11;
};

// Closes the top-level windows a test row made, and with them their children.
class TopLevelWindows
{
public:
    explicit TopLevelWindows(X11Fixture &x11) : m_x11(x11) {}
    // Runs even when a failed QCOMPARE or QVERIFY leaves the test early, so that an XBMC window of
    // one row cannot be found by the next.
    ~TopLevelWindows()
    {
        for (const xcb_window_t window : m_windows)
            m_x11.destroyWindow(window);
    }
    xcb_window_t open(const QByteArray &className, const QByteArray &title)
    {
        return m_windows.emplace_back(m_x11.createWindow(className, title, true));
    }

private:
    X11Fixture &m_x11;
    std::vector<xcb_window_t> m_windows;
};

void TestDesktopWatch::initTestCase()
{
    QVERIFY2(m_x11.connected(), "needs an X display");
    // An XBMC window already on the display would spoil the rows that expect nothing at first. A
    // failure here makes Qt Test skip all the rows.
    QVERIFY2(createMediaCenterProbe()->runningMediaCenter() == MediaCenter::None,
             "another media center's window is open");
}

void TestDesktopWatch::changeBetweenProbes_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("foundBefore");
    QTest::addColumn<bool>("foundAfter");
    QTest::addColumn<bool>("eventLoopRuns");

    const struct
    {
        const char *name;
        Change change;
        bool foundBefore;
        bool foundAfter;
    } rows[] = {
        {"an XBMC client appears inside a frame", Change::ClientAppearsInFrame, false, true},
        {"a frame takes a class, so its XBMC client no longer counts", Change::FrameTakesAClass,
         true, false},
        {"an application window loses its class, so its XBMC child counts",
         Change::ApplicationWindowLosesItsClass, false, true},
        {"a window takes XBMC's class and title", Change::WindowTakesXbmcClassAndTitle, false,
         true},
        {"a window takes XBMC's title, is probed, then takes its class",
         Change::WindowTakesXbmcTitleThenClass, false, true},
        {"the XBMC window closes", Change::XbmcWindowCloses, true, false},
    };
    // Six changes times two ways of learning of them give twelve rows, with names such as "the
    // XBMC window closes, taken when asked".
    for (const auto &row : rows) {
        for (const bool eventLoopRuns : {true, false}) {
            QTest::addRow("%s, %s", row.name,
                          eventLoopRuns ? "taken as it comes" : "taken when asked")
                << row.change << row.foundBefore << row.foundAfter << eventLoopRuns;
        }
    }
}

void TestDesktopWatch::changeBetweenProbes()
{
    QFETCH(Change, change);
    QFETCH(bool, foundBefore);
    QFETCH(bool, foundAfter);
    QFETCH(bool, eventLoopRuns);

    TopLevelWindows windows(m_x11);
    // Created before the row's first window, so even the starting arrangement arises during the
    // probe's life. Declared after `windows`, it is also destroyed before they are closed.
    const std::unique_ptr<MediaCenterProbe> probe = createMediaCenterProbe();
    xcb_window_t window = XCB_NONE;
    switch (change) {
    case Change::ClientAppearsInFrame:
        window = windows.open(QByteArray(), QByteArray());
        break;
    case Change::FrameTakesAClass:
        window = windows.open(QByteArray(), QByteArray());
        m_x11.createWindow("XBMC", "XBMC", true, window);
        break;
    case Change::ApplicationWindowLosesItsClass:
        window = windows.open("Editor", "notes.txt");
        m_x11.createWindow("XBMC", "XBMC", true, window);
        break;
    case Change::WindowTakesXbmcClassAndTitle:
    case Change::WindowTakesXbmcTitleThenClass:
        window = windows.open("Editor", "notes.txt");
        break;
    case Change::XbmcWindowCloses:
        window = windows.open("XBMC", "XBMC");
        break;
    }
    QCOMPARE(probe->runningMediaCenter() == MediaCenter::Xbmc, foundBefore);

    switch (change) {
    case Change::ClientAppearsInFrame:
        m_x11.createWindow("XBMC", "XBMC", true, window);
        break;
    case Change::FrameTakesAClass:
        // WM_CLASS holds two NUL-terminated strings, so the length is given: 5 + 1 + 5 + 1 = 12
        // bytes. Without it, QByteArray would stop at the first NUL.
        m_x11.setStringProperty(window, XCB_ATOM_WM_CLASS, QByteArray("frame\0Frame\0", 12));
        break;
    case Change::ApplicationWindowLosesItsClass:
        m_x11.deleteProperty(window, "WM_CLASS");
        break;
    case Change::WindowTakesXbmcClassAndTitle:
        m_x11.setStringProperty(window, XCB_ATOM_WM_CLASS, QByteArray("xbmc\0XBMC\0", 10));
        m_x11.setStringProperty(window, XCB_ATOM_WM_NAME, "XBMC");
        break;
    case Change::WindowTakesXbmcTitleThenClass:
        m_x11.setStringProperty(window, XCB_ATOM_WM_NAME, "XBMC");
        // Makes the probe judge the window while it has XBMC's title but still the class it was
        // opened with. An answer kept from this moment must not outlive the class change that
        // follows.
        QVERIFY(probe->runningMediaCenter() != MediaCenter::Xbmc);
        m_x11.setStringProperty(window, XCB_ATOM_WM_CLASS, QByteArray("xbmc\0XBMC\0", 10));
        break;
    case Change::XbmcWindowCloses:
        m_x11.destroyWindow(window);
        break;
    }
    // The wait lets the event loop hand over what the X server sent. Without it, the next question
    // must itself take in the change.
    if (eventLoopRuns)
        QTest::qWait(50);
    QCOMPARE(probe->runningMediaCenter() == MediaCenter::Xbmc, foundAfter);
}

QTEST_GUILESS_MAIN(TestDesktopWatch)
#include "tst_desktopwatch.moc"
