#include "core/windowprobe.h"

#include "x11fixture.h"

#include <QTest>

Q_DECLARE_METATYPE(MediaCenter)

namespace {

bool xbmcRuns(MediaCenterProbe &probe)
{
    return probe.runningMediaCenter() == MediaCenter::Xbmc;
}

} // namespace

class TestWindowProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void topLevelWindow_data();
    void topLevelWindow();
    void xbmcWinsWhenBothRun();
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
    QVERIFY2(createMediaCenterProbe()->runningMediaCenter() == MediaCenter::None,
             "another media center's window is open");
}

void TestWindowProbe::topLevelWindow_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<MediaCenter>("found");

    QTest::newRow("XBMC titled XBMC")
        << QByteArray("XBMC") << QByteArray("XBMC") << true << MediaCenter::Xbmc;
    QTest::newRow("letter case does not matter")
        << QByteArray("xbmc") << QByteArray("Xbmc") << true << MediaCenter::Xbmc;
    QTest::newRow("a hidden window counts")
        << QByteArray("XBMC") << QByteArray("XBMC") << false << MediaCenter::Xbmc;
    QTest::newRow("Kodi titled Kodi")
        << QByteArray("Kodi") << QByteArray("Kodi") << true << MediaCenter::Kodi;
    QTest::newRow("Kodi in other letter case")
        << QByteArray("KODI") << QByteArray("kodi") << false << MediaCenter::Kodi;
    QTest::newRow("another title")
        << QByteArray("XBMC") << QByteArray("XBMC Media Center") << true << MediaCenter::None;
    QTest::newRow("Kodi's class with XBMC's title")
        << QByteArray("Kodi") << QByteArray("XBMC") << true << MediaCenter::None;
    QTest::newRow("XBMC's class with Kodi's title")
        << QByteArray("XBMC") << QByteArray("Kodi") << true << MediaCenter::None;
    QTest::newRow("no title") << QByteArray("XBMC") << QByteArray() << true << MediaCenter::None;
    QTest::newRow("no class") << QByteArray() << QByteArray("XBMC") << true << MediaCenter::None;
    QTest::newRow("the class as a prefix")
        << QByteArray("XBMCx") << QByteArray("XBMC") << true << MediaCenter::None;
}

void TestWindowProbe::topLevelWindow()
{
    QFETCH(QByteArray, className);
    QFETCH(QByteArray, title);
    QFETCH(bool, mapped);
    QFETCH(MediaCenter, found);

    const xcb_window_t window = m_x11.createWindow(className, title, mapped);
    const MediaCenter running = createMediaCenterProbe()->runningMediaCenter();
    m_x11.destroyWindow(window);
    QCOMPARE(running, found);
}

void TestWindowProbe::xbmcWinsWhenBothRun()
{
    const std::unique_ptr<MediaCenterProbe> probe = createMediaCenterProbe();
    const xcb_window_t kodi = m_x11.createWindow("Kodi", "Kodi", true);
    QCOMPARE(probe->runningMediaCenter(), MediaCenter::Kodi);
    const xcb_window_t xbmc = m_x11.createWindow("XBMC", "XBMC", true);
    QCOMPARE(probe->runningMediaCenter(), MediaCenter::Xbmc);
    m_x11.destroyWindow(xbmc);
    QCOMPARE(probe->runningMediaCenter(), MediaCenter::Kodi);
    m_x11.destroyWindow(kodi);
    QCOMPARE(probe->runningMediaCenter(), MediaCenter::None);
}

void TestWindowProbe::netWmNameComesBeforeWmName_data()
{
    QTest::addColumn<QByteArray>("netWmName");
    QTest::addColumn<QByteArray>("wmName");
    QTest::addColumn<bool>("found");

    QTest::newRow("the UTF-8 title is XBMC") << QByteArray("XBMC") << QByteArray("other") << true;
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
    const bool exists = xbmcRuns(*createMediaCenterProbe());
    m_x11.destroyWindow(window);
    QCOMPARE(exists, found);
}

void TestWindowProbe::clientInsideAFrameCounts()
{
    const xcb_window_t frame = m_x11.createWindow(QByteArray(), QByteArray(), true);
    m_x11.createWindow("XBMC", "XBMC", true, frame);
    const bool exists = xbmcRuns(*createMediaCenterProbe());
    m_x11.destroyWindow(frame);
    QVERIFY(exists);
}

void TestWindowProbe::childOfAnApplicationWindowDoesNotCount()
{
    const xcb_window_t application = m_x11.createWindow("Editor", "notes.txt", true);
    m_x11.createWindow("XBMC", "XBMC", true, application);
    const bool exists = xbmcRuns(*createMediaCenterProbe());
    m_x11.destroyWindow(application);
    QVERIFY(!exists);
}

void TestWindowProbe::manyWindowsAreSearched()
{
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < 300; ++i)
        windows.push_back(m_x11.createWindow("Other", QByteArray::number(i), i % 2 == 0));
    const std::unique_ptr<MediaCenterProbe> probe = createMediaCenterProbe();
    const bool before = xbmcRuns(*probe);
    windows.push_back(m_x11.createWindow("XBMC", "XBMC", false));
    const bool after = xbmcRuns(*probe);
    for (const xcb_window_t window : windows)
        m_x11.destroyWindow(window);
    QVERIFY(!before);
    QVERIFY(after);
    QVERIFY(!xbmcRuns(*probe));
}

void TestWindowProbe::oneProbeFollowsTitleAndClassChanges()
{
    const std::unique_ptr<MediaCenterProbe> probe = createMediaCenterProbe();
    const xcb_window_t window = m_x11.createWindow("XBMC", "Loading", true);
    QVERIFY(!xbmcRuns(*probe));

    m_x11.setStringProperty(window, XCB_ATOM_WM_NAME, "XBMC");
    QVERIFY(xbmcRuns(*probe));
    m_x11.setUtf8Property(window, "_NET_WM_NAME", "Kodi");
    QVERIFY(!xbmcRuns(*probe));
    m_x11.deleteProperty(window, "_NET_WM_NAME");
    QVERIFY(xbmcRuns(*probe));
    m_x11.setStringProperty(window, XCB_ATOM_WM_CLASS, QByteArray("kodi\0Kodi\0", 10));
    QVERIFY(!xbmcRuns(*probe));
    m_x11.setStringProperty(window, XCB_ATOM_WM_CLASS, QByteArray("xbmc\0XBMC\0", 10));
    QVERIFY(xbmcRuns(*probe));

    m_x11.destroyWindow(window);
    QVERIFY(!xbmcRuns(*probe));
}

void TestWindowProbe::oneProbeFollowsWindowsIntoAndOutOfFrames()
{
    const std::unique_ptr<MediaCenterProbe> probe = createMediaCenterProbe();
    const xcb_window_t frame = m_x11.createWindow(QByteArray(), QByteArray(), true);
    const xcb_window_t application = m_x11.createWindow("Editor", "notes.txt", true);
    const xcb_window_t client = m_x11.createWindow("XBMC", "XBMC", false);
    QVERIFY(xbmcRuns(*probe));

    m_x11.reparent(client, frame);
    QVERIFY(xbmcRuns(*probe));
    m_x11.reparent(client, application);
    QVERIFY(!xbmcRuns(*probe));
    m_x11.reparent(client, XCB_NONE);
    QVERIFY(xbmcRuns(*probe));

    m_x11.reparent(client, frame);
    m_x11.destroyWindow(frame);
    QVERIFY(!xbmcRuns(*probe));
    m_x11.destroyWindow(application);
}

QTEST_APPLESS_MAIN(TestWindowProbe)
#include "tst_windowprobe.moc"
