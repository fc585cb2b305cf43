#include "linux/mainwindow.h"
#include "linux/windowtitle_x11.h"

#include "fakeprobe.h"
#include "loopbackpeer.h"
#include "settingstexts.h"
#include "x11fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A window wired to a fake probe, a loopback XBMC, settings in a temporary folder and an
// opener that only remembers what it was asked to open.
struct WindowFixture
{
    explicit WindowFixture(const std::string &reply = "<li>Title:Song\n<li>Artist:Band\n")
        : body(reply), peer([this](int, const std::string &) {
              const std::lock_guard lock(mutex);
              return LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\n\r\n" + body};
          })
    {
        writeSettings({{"Host", "localhost"}, {"Port", QString::number(peer.port())}});
    }

    void writeSettings(std::initializer_list<std::pair<QString, QString>> values)
    {
        writeTexts(settingsStore(), values);
    }

    QSettingsStore settingsStore() const
    {
        return {folder.filePath("quillcast.conf"), QSettings::IniFormat};
    }

    // Hears of each change, as the outputs besides the title do.
    class RecordingOutput final : public Output
    {
    public:
        explicit RecordingOutput(std::vector<NowPlaying> &changes) : m_changes(changes) {}
        std::optional<std::string> show(const NowPlaying &nowPlaying, NowPlayingParts) override
        {
            m_changes.push_back(nowPlaying);
            return std::nullopt;
        }

    private:
        std::vector<NowPlaying> &m_changes;
    };

    // The window with the controller that drives it, which goes first, as in the program.
    struct DrivenWindow : MainWindow
    {
        DrivenWindow(MediaCenterProbe &probe, std::unique_ptr<SettingsStore> settings)
            : driver(*this, probe, std::move(settings), std::cerr,
                     PollLimits{.xbmc = {std::nullopt, 2s, std::nullopt}, .kodiTcp = {"9090", {}}})
        {}
        Controller driver;
    };

    std::unique_ptr<DrivenWindow> createWindow()
    {
        auto window = std::make_unique<DrivenWindow>(
            probe, std::make_unique<QSettingsStore>(settingsStore()));
        window->controller().addOutput(std::make_unique<WindowTitleOutput>(*window));
        window->controller().addOutput(std::make_unique<RecordingOutput>(changes));
        changes.clear(); // what stood before the first poll
        return window;
    }

    void setReply(const std::string &reply)
    {
        const std::lock_guard lock(mutex);
        body = reply;
    }

    std::mutex mutex;
    std::string body;
    QTemporaryDir folder;
    LoopbackPeer peer;
    FakeProbe probe;
    std::vector<NowPlaying> changes; // as the outputs besides the title hear of them
};

template <typename Child> Child *child(MainWindow &window, const char *name)
{
    Child *found = window.findChild<Child *>(QLatin1String(name));
    Q_ASSERT(found);
    return found;
}

// Looks at the error box as soon as it is up, then answers it with OK.
void answerErrorBox(const std::function<void(QMessageBox &)> &look)
{
    auto *watcher = new QTimer(qApp);
    QObject::connect(watcher, &QTimer::timeout, watcher, [watcher, look] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            look(*box);
            box->button(QMessageBox::Ok)->click();
            watcher->deleteLater();
        }
    });
    watcher->start(20);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsRunningAndPublishesWhatPlays();
    void startStopSwitchesEverythingTogether();
    void startStopTwiceReturnsToRunning();
    void publishesQuillcastWhileXbmcIsAbsent();
    void eachChangeIsOneTitleWrite();
    void hiddenWindowKeepsWritingItsTitle();
    void errorInACycleIsShownAndPollingGoesOn();
    void aboutAndTheCreditShowTheVersionLicenceAndGuide();
    void settingsAreSavedWhenTheWindowCloses();
    void invalidStoredPortIsReportedAndTheDefaultUsed();
    void portBoxShowsFiveDigitsWhole();

private:
    QByteArray publishedTitle(MainWindow &window)
    {
        return m_x11.property(xcb_window_t(window.winId()), "_NET_WM_NAME");
    }

    X11Fixture m_x11;
};

void TestMainWindow::initTestCase()
{
    QVERIFY2(m_x11.connected(), "needs an X display");
}

void TestMainWindow::startsRunningAndPublishesWhatPlays()
{
    WindowFixture fixture;
    const auto window = fixture.createWindow();
    auto *timer = child<QTimer>(*window, "pollTimer");
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    QCOMPARE(child<QLineEdit>(*window, "portEdit")->text(), QString::number(fixture.peer.port()));

    QTRY_COMPARE(publishedTitle(*window), QByteArray("Band - Song"));
    QCOMPARE(window->controller().published().title, std::string("Song"));
    QCOMPARE(window->controller().published().artists, (std::vector<std::string>{"Band"}));
    QVERIFY(timer->isActive());
}

void TestMainWindow::startStopSwitchesEverythingTogether()
{
    WindowFixture fixture;
    const auto window = fixture.createWindow();
    QTRY_COMPARE(publishedTitle(*window), QByteArray("Band - Song"));

    QTest::mouseClick(child<QPushButton>(*window, "startStopButton"), Qt::LeftButton);
    QVERIFY(!child<QTimer>(*window, "pollTimer")->isActive());
    QVERIFY(child<QLineEdit>(*window, "hostEdit")->isEnabled());
    QVERIFY(child<QLineEdit>(*window, "portEdit")->isEnabled());
    QCOMPARE(child<QPushButton>(*window, "startStopButton")->text(), QStringLiteral("Start"));
    QVERIFY(!window->controller().polling());

    // Stopped, the last text stays published and nothing more is asked.
    const std::size_t requests = fixture.peer.requests().size();
    fixture.setReply("<li>Title:Other\n");
    QTest::qWait(1500);
    QCOMPARE(publishedTitle(*window), QByteArray("Band - Song"));
    QCOMPARE(fixture.peer.requests().size(), requests);
}

void TestMainWindow::startStopTwiceReturnsToRunning()
{
    WindowFixture fixture;
    const auto window = fixture.createWindow();
    QTRY_COMPARE(publishedTitle(*window), QByteArray("Band - Song"));
    const QByteArray title = publishedTitle(*window);

    auto *button = child<QPushButton>(*window, "startStopButton");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(child<QTimer>(*window, "pollTimer")->isActive());
    QVERIFY(!child<QLineEdit>(*window, "hostEdit")->isEnabled());
    QVERIFY(!child<QLineEdit>(*window, "portEdit")->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Stop"));
    QVERIFY(window->controller().polling());
    QCOMPARE(publishedTitle(*window), title);
}

void TestMainWindow::publishesQuillcastWhileXbmcIsAbsent()
{
    WindowFixture fixture;
    const auto window = fixture.createWindow();
    QTRY_COMPARE(publishedTitle(*window), QByteArray("Band - Song"));

    fixture.probe.running = MediaCenter::None;
    QTRY_COMPARE(publishedTitle(*window), QByteArray("Quillcast"));
    const std::size_t requests = fixture.peer.requests().size();
    const int probes = fixture.probe.calls;
    QTRY_VERIFY(fixture.probe.calls > probes);
    QCOMPARE(fixture.peer.requests().size(), requests);
    QCOMPARE(window->controller().published().title, std::string());
}

void TestMainWindow::eachChangeIsOneTitleWrite()
{
    // Read line by line, this page passes through the bare file name and the title alone.
    WindowFixture fixture("<li>Filename:/music/Band - Song.mp3\n<li>Title:Song\n<li>Artist:Band\n"
                          "<li>PlayStatus:Playing\n");
    const auto window = fixture.createWindow();
    const auto x11Window = xcb_window_t(window->winId());
    // The window's first title, sent when the window was made, is on the server before watching.
    QTRY_COMPARE(publishedTitle(*window), QByteArray("Quillcast"));
    m_x11.watchProperties(x11Window);
    QTRY_COMPARE(publishedTitle(*window), QByteArray("Band - Song"));
    const int probes = fixture.probe.calls;
    QTRY_VERIFY(fixture.probe.calls >= probes + 2);
    QCOMPARE(m_x11.propertyChanges(x11Window, "_NET_WM_NAME"), 1);
    QCOMPARE(fixture.changes.size(), std::size_t(1));

    fixture.setReply("<li>Filename:/music/Band - Other.mp3\n<li>Title:Other\n<li>Artist:Band\n"
                     "<li>PlayStatus:Playing\n");
    QTRY_COMPARE(publishedTitle(*window), QByteArray("Band - Other"));
    QCOMPARE(m_x11.propertyChanges(x11Window, "_NET_WM_NAME"), 1);

    // Paused: the same text, so the title stays, while the other outputs hear of it.
    fixture.setReply("<li>Filename:/music/Band - Other.mp3\n<li>Title:Other\n<li>Artist:Band\n"
                     "<li>PlayStatus:Paused\n");
    QTRY_COMPARE(fixture.changes.size(), std::size_t(3));
    QCOMPARE(fixture.changes.back().playback, Playback::Paused);
    QCOMPARE(m_x11.propertyChanges(x11Window, "_NET_WM_NAME"), 0);
}

void TestMainWindow::hiddenWindowKeepsWritingItsTitle()
{
    WindowFixture fixture;
    const auto window = fixture.createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QTest::mouseClick(child<QPushButton>(*window, "hideButton"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    QTRY_COMPARE(publishedTitle(*window), QByteArray("Band - Song"));
    fixture.setReply("<li>Title:Next Song\n");
    QTRY_COMPARE(publishedTitle(*window), QByteArray("Next Song"));
    QVERIFY(!window->isVisible());
}

void TestMainWindow::errorInACycleIsShownAndPollingGoesOn()
{
    WindowFixture fixture;
    const auto window = fixture.createWindow();
    fixture.probe.failure = "out of luck";
    QString reported;
    bool timerStoppedMeanwhile = false;
    answerErrorBox([&](QMessageBox &box) {
        reported = box.text();
        timerStoppedMeanwhile = !child<QTimer>(*window, "pollTimer")->isActive();
        fixture.probe.failure.clear();
    });
    QTRY_COMPARE(reported, QStringLiteral("out of luck"));
    QVERIFY(timerStoppedMeanwhile);
    QVERIFY(child<QTimer>(*window, "pollTimer")->isActive());
    QTRY_COMPARE(publishedTitle(*window), QByteArray("Band - Song"));
}

void TestMainWindow::aboutAndTheCreditShowTheVersionLicenceAndGuide()
{
    WindowFixture fixture;
    const auto window = fixture.createWindow();
    for (QWidget *control : {static_cast<QWidget *>(child<QPushButton>(*window, "aboutButton")),
                             static_cast<QWidget *>(child<QLabel>(*window, "creditLabel"))}) {
        QString title, text;
        answerErrorBox([&](QMessageBox &box) {
            title = box.windowTitle();
            text = box.text();
        });
        QTest::mouseClick(control, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("About Quillcast"));
        // Run from its build, the program names the guide in its sources.
        QCOMPARE(text, QStringLiteral("Quillcast " QUILLCAST_VERSION "\n"
                                      "What XBMC or Kodi plays, as the title of this window.\n\n"
                                      "MIT License. Copyright (c) 2026 The Quillcast developers."
                                      "\n\nThe user's guide: README.md and the manual page "
                                      "data/quillcast.1, in the sources"));
    }
}

void TestMainWindow::settingsAreSavedWhenTheWindowCloses()
{
    WindowFixture fixture;
    auto window = fixture.createWindow();
    QTest::mouseClick(child<QPushButton>(*window, "startStopButton"), Qt::LeftButton);
    child<QLineEdit>(*window, "hostEdit")->setText(QStringLiteral("media-room"));
    child<QLineEdit>(*window, "portEdit")->setText(QString());
    window.reset();

    QCOMPARE(readText(fixture.settingsStore(), "Host", "?"), QStringLiteral("media-room"));
    QCOMPARE(readText(fixture.settingsStore(), "Port", "?"), QString());
}

void TestMainWindow::invalidStoredPortIsReportedAndTheDefaultUsed()
{
    WindowFixture fixture;
    {
        QSettings settings(fixture.settingsStore().location(), QSettings::IniFormat);
        settings.setValue("Host", "media-room");
        settings.setValue("Port", 8080);
    }
    QString reported;
    answerErrorBox([&reported](QMessageBox &box) { reported = box.text(); });
    const auto window = fixture.createWindow();
    QCOMPARE(reported, QStringLiteral("Invalid settings file data type: \"Port\""));
    QCOMPARE(child<QLineEdit>(*window, "hostEdit")->text(), QStringLiteral("media-room"));
    QCOMPARE(child<QLineEdit>(*window, "portEdit")->text(), QStringLiteral("80"));
}

// Kodi's web server listens on 8080 by default; any port of five digits must show whole.
void TestMainWindow::portBoxShowsFiveDigitsWhole()
{
    WindowFixture fixture;
    const auto window = fixture.createWindow();
    auto *port = child<QLineEdit>(*window, "portEdit");
    QStyleOptionFrame frame;
    frame.initFrom(port);
    frame.lineWidth = port->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, port);
    const QRect contents =
        port->style()->subElementRect(QStyle::SE_LineEditContents, &frame, port) -
        port->textMargins();
    // QLineEdit keeps two pixels on either side of its text.
    QVERIFY(port->fontMetrics().horizontalAdvance(QStringLiteral("65535")) + 2 * 2 <=
            contents.width());
    // The wider box takes the room from the host box: the buttons stay where they were.
    QVERIFY(child<QLineEdit>(*window, "hostEdit")->geometry().right() < port->geometry().left());
    QVERIFY(port->geometry().right() <
            child<QPushButton>(*window, "hideButton")->geometry().left());
    QCOMPARE(child<QPushButton>(*window, "hideButton")->geometry().topLeft(), QPoint(240, 7));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
