/*
 * Checks on a live X display that the probe finds a window whose class and title are both XBMC,
 * whatever the letter case and whether or not the window is mapped. The windows are made through
 * one X11Fixture that the tests share. Tests that ask a single question destroy their windows
 * before they compare, so that a failure leaves no matching window behind for the next test.
 * Others keep one probe through a series of changes, to see that its answer follows the windows
 * and is not remembered from an earlier call.
 */
#include "nowplaying/windowprobe.h"

#include "x11fixture.h"

#include <QTest>

class TestWindowProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void topLevelWindow_data();
    void topLevelWindow();
    void netWmNameComesBeforeWmName_data();
    void netWmNameComesBeforeWmName();
    void clientInsideAFrameCounts();
    void childOfAnApplicationWindowDoesNotCount();
    void manyWindowsAreSearched();
    void oneProbeFollowsTitleAndClassChanges();
    void oneProbeFollowsWindowsIntoAndOutOfFrames();

private:
    X11Fixture m_x11;
};

void TestWindowProbe::initTestCase()
{
    QVERIFY2(m_x11.connected(), "needs an X display");
    // A matching window from elsewhere would turn the expected "not found" answers around. A
    // failure here makes QTest skip the remaining tests.
    QVERIFY2(!createXbmcWindowProbe()->xbmcWindowExists(), "another XBMC window is open");
}

void TestWindowProbe::topLevelWindow_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<bool>("found");

    QTest::newRow("XBMC titled XBMC") << QByteArray("XBMC") << QByteArray("XBMC") << true << true;
    QTest::newRow("letter case does not matter")
        << QByteArray("xbmc") << QByteArray("Xbmc") << true << true;
    QTest::newRow("a hidden window counts")
        << QByteArray("XBMC") << QByteArray("XBMC") << false << true;
    // From here on, each row spoils one of the two conditions and leaves the other true, so
    // neither class nor title can be enough alone, and a text that merely begins with XBMC does
    // not match.
    QTest::newRow("another title")
        << QByteArray("XBMC") << QByteArray("XBMC Media Center") << true << false;
    QTest::newRow("another class") << QByteArray("Kodi") << QByteArray("XBMC") << true << false;
    QTest::newRow("no title") << QByteArray("XBMC") << QByteArray() << true << false;
    QTest::newRow("no class") << QByteArray() << QByteArray("XBMC") << true << false;
    QTest::newRow("the class as a prefix")
        << QByteArray("XBMCx") << QByteArray("XBMC") << true << false;
}

void TestWindowProbe::topLevelWindow()
{
    QFETCH(QByteArray, className);
    QFETCH(QByteArray, title);
    QFETCH(bool, mapped);
    QFETCH(bool, found);

    const xcb_window_t window = m_x11.createWindow(className, title, mapped);
    const bool exists = createXbmcWindowProbe()->xbmcWindowExists();
    m_x11.destroyWindow(window);
    QCOMPARE(exists, found);
}

void TestWindowProbe::netWmNameComesBeforeWmName_data()
{
    QTest::addColumn<QByteArray>("netWmName");
    QTest::addColumn<QByteArray>("wmName");
    QTest::addColumn<bool>("found");

    QTest::newRow("the UTF-8 title is XBMC") << QByteArray("XBMC") << QByteArray("other") << true;
    // WM_NAME would match, but it is not consulted while _NET_WM_NAME is there.
    QTest::newRow("the UTF-8 title is another")
        << QByteArray("Kodi") << QByteArray("XBMC") << false;
}

void TestWindowProbe::netWmNameComesBeforeWmName()
{
    QFETCH(QByteArray, netWmName);
    QFETCH(QByteArray, wmName);
    QFETCH(bool, found);

    const xcb_window_t window = m_x11.createWindow("XBMC", wmName, true);
    m_x11.setUtf8Property(window, "_NET_WM_NAME", netWmName);
    const bool exists = createXbmcWindowProbe()->xbmcWindowExists();
    m_x11.destroyWindow(window);
    QCOMPARE(exists, found);
}

void TestWindowProbe::clientInsideAFrameCounts()
{
    // The outer window has neither class nor title, like a frame that a window manager puts around
    // a client, and the probe is expected to look inside it.
    const xcb_window_t frame = m_x11.createWindow(QByteArray(), QByteArray(), true);
    m_x11.createWindow("XBMC", "XBMC", true, frame);
    const bool exists = createXbmcWindowProbe()->xbmcWindowExists();
    // Destroying a window in X destroys its children too, so the client needs no call of its own.
    m_x11.destroyWindow(frame);
    QVERIFY(exists);
}

void TestWindowProbe::childOfAnApplicationWindowDoesNotCount()
{
    // The parent now has a class and a title of its own. That alone turns the answer around
    // compared with the frame above.
    const xcb_window_t application = m_x11.createWindow("Editor", "notes.txt", true);
    m_x11.createWindow("XBMC", "XBMC", true, application);
    const bool exists = createXbmcWindowProbe()->xbmcWindowExists();
    m_x11.destroyWindow(application);
    QVERIFY(!exists);
}

void TestWindowProbe::manyWindowsAreSearched()
{
    std::vector<xcb_window_t> windows;
    // Even numbers are mapped and odd ones hidden, so the search has to get through both kinds.
    for (int i = 0; i < 300; ++i)
        windows.push_back(m_x11.createWindow("Other", QByteArray::number(i), i % 2 == 0));
    const std::unique_ptr<XbmcWindowProbe> probe = createXbmcWindowProbe();
    const bool before = probe->xbmcWindowExists();
    // Added after the probe has already answered once: the same probe has to notice a new window,
    // hidden and among 300 others.
    windows.push_back(m_x11.createWindow("XBMC", "XBMC", false));
    const bool after = probe->xbmcWindowExists();
    for (const xcb_window_t window : windows)
        m_x11.destroyWindow(window);
    QVERIFY(!before);
    QVERIFY(after);
    QVERIFY(!probe->xbmcWindowExists());
}

void TestWindowProbe::oneProbeFollowsTitleAndClassChanges()
{
    const std::unique_ptr<XbmcWindowProbe> probe = createXbmcWindowProbe();
    const xcb_window_t window = m_x11.createWindow("XBMC", "Loading", true);
    QVERIFY(!probe->xbmcWindowExists());

    m_x11.setStringProperty(window, XCB_ATOM_WM_NAME, "XBMC");
    QVERIFY(probe->xbmcWindowExists());
    // WM_NAME still says XBMC. The new property outranks it, and once it is deleted WM_NAME counts
    // again.
    m_x11.setUtf8Property(window, "_NET_WM_NAME", "Kodi");
    QVERIFY(!probe->xbmcWindowExists());
    m_x11.deleteProperty(window, "_NET_WM_NAME");
    QVERIFY(probe->xbmcWindowExists());
    // WM_CLASS holds two strings, instance and class, each ended by a zero. The length 10 keeps
    // both zeros: 4 + 1 + 4 + 1.
    m_x11.setStringProperty(window, XCB_ATOM_WM_CLASS, QByteArray("kodi\0Kodi\0", 10));
    QVERIFY(!probe->xbmcWindowExists());
    m_x11.setStringProperty(window, XCB_ATOM_WM_CLASS, QByteArray("xbmc\0XBMC\0", 10));
    QVERIFY(probe->xbmcWindowExists());

    m_x11.destroyWindow(window);
    QVERIFY(!probe->xbmcWindowExists());
}

void TestWindowProbe::oneProbeFollowsWindowsIntoAndOutOfFrames()
{
    const std::unique_ptr<XbmcWindowProbe> probe = createXbmcWindowProbe();
    const xcb_window_t frame = m_x11.createWindow(QByteArray(), QByteArray(), true);
    const xcb_window_t application = m_x11.createWindow("Editor", "notes.txt", true);
    const xcb_window_t client = m_x11.createWindow("XBMC", "XBMC", false);
    QVERIFY(probe->xbmcWindowExists());

    m_x11.reparent(client, frame);
    QVERIFY(probe->xbmcWindowExists());
    m_x11.reparent(client, application);
    QVERIFY(!probe->xbmcWindowExists());
    // With XCB_NONE for a parent, the client is expected to count as a top-level window again.
    m_x11.reparent(client, XCB_NONE);
    QVERIFY(probe->xbmcWindowExists());

    // Back in the frame, the client goes when the frame is destroyed.
    m_x11.reparent(client, frame);
    m_x11.destroyWindow(frame);
    QVERIFY(!probe->xbmcWindowExists());
    m_x11.destroyWindow(application);
}

QTEST_APPLESS_MAIN(TestWindowProbe)
#include "tst_windowprobe.moc"
