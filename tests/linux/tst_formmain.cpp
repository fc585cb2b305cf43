/*
 * Runs the real main window against a loopback peer that plays XBMC, and checks what the window
 * publishes, stores and shows. A test builds a FormFixture, creates the form from it and then lets
 * the event loop turn, so that the form's timer asks the probe, fetches the page and passes the
 * result to the outputs. Tests steer later cycles by changing the fixture's probe or reply, and
 * read the title back from the X server. The form uses the fixture's probe and list of changes, so
 * it must be destroyed before the fixture.
 */
#include "common/about.h"
#include "common/commandline.h"
#include "linux/Unit1.h"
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

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A window wired to a fake probe, a loopback XBMC, settings in a temporary folder and an
// opener that only remembers what it was asked to open.
struct FormFixture
{
    // The answer has no length header, so under HTTP/1.0 its body ends where the connection
    // closes. The body is copied under the mutex for each request, so a reply set later reaches a
    // form that is already polling. The peer's port is known once the peer exists, and is stored
    // here, before a form reads its settings.
    explicit FormFixture(const std::string &reply = "<li>Title:Song\n<li>Artist:Band\n")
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

    // Every call gives a new store on the same file, so a test can prepare what the form will read
    // and look at what it saved.
    QSettingsStore settingsStore() const
    {
        return {folder.filePath("quillcast.conf"), QSettings::IniFormat};
    }

    // Hears of each change, as the outputs besides the title do.
    class RecordingOutput final : public Output
    {
    public:
        explicit RecordingOutput(std::vector<NowPlaying> &changes) : m_changes(changes) {}
        std::optional<std::string> show(const NowPlaying &nowPlaying) override
        {
            m_changes.push_back(nowPlaying);
            return std::nullopt;
        }

    private:
        std::vector<NowPlaying> &m_changes;
    };

    std::unique_ptr<TFormMain> createForm()
    {
        // The form gets its own store but shares the fixture's probe, which is how a test can
        // change what the probe reports in the middle of a run. The title output writes to the
        // form itself, and the recording output appends to `changes`. Nothing has been polled when
        // the form is returned: that needs the event loop.
        auto form = std::make_unique<TFormMain>(
            probe, PollLimits{.xbmc = {std::nullopt, 2s, std::nullopt}, .kodiTcp = {"9090", {}}},
            std::make_unique<QSettingsStore>(settingsStore()));
        form->controller().addOutput(std::make_unique<WindowTitleOutput>(*form));
        form->controller().addOutput(std::make_unique<RecordingOutput>(changes));
        changes.clear(); // what stood before the first poll
        return form;
    }

    void setReply(const std::string &reply)
    {
        // Keeps the peer from copying the text while it is being replaced. A request already
        // answered keeps the old reply, so callers wait for the new one to show.
        const std::lock_guard lock(mutex);
        body = reply;
    }

    // The order of these members matters: the peer's answer function uses the mutex and the body,
    // so both are made before the peer and destroyed after it. The folder also comes first,
    // because the constructor writes settings into it.
    std::mutex mutex;
    std::string body;
    QTemporaryDir folder;
    LoopbackPeer peer;
    FakeProbe probe;
    std::vector<NowPlaying> changes; // as the outputs besides the title hear of them
};

template <typename Child> Child *child(TFormMain &form, const char *name)
{
    // Searches the whole tree under the form for a child that has both this type and this object
    // name. The tests therefore depend on the names given to the form's controls.
    Child *found = form.findChild<Child *>(QLatin1String(name));
    Q_ASSERT(found);
    return found;
}

// Looks at the error box as soon as it is up, then answers it with OK.
void answerErrorBox(const std::function<void(QMessageBox &)> &look)
{
    // Must be set up before the action that raises the box, since a modal box holds up its caller
    // until it is answered. The timer still fires in the box's own event loop and looks for it
    // every 20 ms. `look` is copied, but what it captures by reference must live until the box has
    // come. One box is answered, then the watcher deletes itself.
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

class TestFormMain : public QObject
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
    QByteArray publishedTitle(TFormMain &form)
    {
        // On X11, winId() is the window's X identifier, and asking for it creates the native
        // window if there is none yet. Reading the property from the server shows what other
        // programs see, which Qt's own windowTitle() would not prove.
        return m_x11.property(xcb_window_t(form.winId()), "_NET_WM_NAME");
    }

    X11Fixture m_x11;
};

void TestFormMain::initTestCase()
{
    QVERIFY2(m_x11.connected(), "needs an X display");
}

void TestFormMain::startsRunningAndPublishesWhatPlays()
{
    FormFixture fixture;
    const auto form = fixture.createForm();
    auto *timer = child<QTimer>(*form, "Timer1");
    // The timer already runs when createForm returns, without a click on Start.
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    QCOMPARE(child<QLineEdit>(*form, "EditPort")->text(), QString::number(fixture.peer.port()));

    // The artist comes first in the text although the page names the title first. QTRY_COMPARE
    // keeps the event loop turning, which the timer needs to fire at all.
    QTRY_COMPARE(publishedTitle(*form), QByteArray("Band - Song"));
    QCOMPARE(form->lineStore(), (std::vector<std::string>{"<li>Title:Song", "<li>Artist:Band"}));
    QVERIFY(timer->isActive());
}

void TestFormMain::startStopSwitchesEverythingTogether()
{
    FormFixture fixture;
    const auto form = fixture.createForm();
    QTRY_COMPARE(publishedTitle(*form), QByteArray("Band - Song"));

    QTest::mouseClick(child<QPushButton>(*form, "ButtonStartStop"), Qt::LeftButton);
    QVERIFY(!child<QTimer>(*form, "Timer1")->isActive());
    QVERIFY(child<QLineEdit>(*form, "EditHost")->isEnabled());
    QVERIFY(child<QLineEdit>(*form, "EditPort")->isEnabled());
    QCOMPARE(child<QPushButton>(*form, "ButtonStartStop")->text(), QStringLiteral("Start"));
    QVERIFY(form->lineStore().empty());

    // Stopped, the last text stays published and nothing more is asked.
    const std::size_t requests = fixture.peer.requests().size();
    fixture.setReply("<li>Title:Other\n");
    // Longer than the timer's interval of 1000 ms, so polling that had gone on would have sent at
    // least one more request.
    QTest::qWait(1500);
    QCOMPARE(publishedTitle(*form), QByteArray("Band - Song"));
    QCOMPARE(fixture.peer.requests().size(), requests);
}

void TestFormMain::startStopTwiceReturnsToRunning()
{
    FormFixture fixture;
    const auto form = fixture.createForm();
    QTRY_VERIFY(!form->lineStore().empty());
    const QByteArray title = publishedTitle(*form);

    auto *button = child<QPushButton>(*form, "ButtonStartStop");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(child<QTimer>(*form, "Timer1")->isActive());
    QVERIFY(!child<QLineEdit>(*form, "EditHost")->isEnabled());
    QVERIFY(!child<QLineEdit>(*form, "EditPort")->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Stop"));
    // Stopping emptied the lines, and the restarted timer has had no time to fire, so no new page
    // has been read. The title is kept over both clicks.
    QVERIFY(form->lineStore().empty());
    QCOMPARE(publishedTitle(*form), title);
}

void TestFormMain::publishesQuillcastWhileXbmcIsAbsent()
{
    FormFixture fixture;
    const auto form = fixture.createForm();
    QTRY_COMPARE(publishedTitle(*form), QByteArray("Band - Song"));

    fixture.probe.running = MediaCenter::None;
    QTRY_COMPARE(publishedTitle(*form), QByteArray("Quillcast"));
    const std::size_t requests = fixture.peer.requests().size();
    const int probes = fixture.probe.calls;
    // Waits for one more look by the probe, so that the request count is compared after a cycle
    // has really run. With no media center found, the page is not asked for, and the lines of the
    // last reply stay, unlike after a stop.
    QTRY_VERIFY(fixture.probe.calls > probes);
    QCOMPARE(fixture.peer.requests().size(), requests);
    QCOMPARE(form->lineStore(), (std::vector<std::string>{"<li>Title:Song", "<li>Artist:Band"}));
}

void TestFormMain::eachChangeIsOneTitleWrite()
{
    // Read line by line, this page passes through the bare file name and the title alone.
    FormFixture fixture("<li>Filename:/music/Band - Song.mp3\n<li>Title:Song\n<li>Artist:Band\n"
                        "<li>PlayStatus:Playing\n");
    const auto form = fixture.createForm();
    const auto window = xcb_window_t(form->winId());
    // The window's first title, sent when the window was made, is on the server before watching.
    QTRY_COMPARE(publishedTitle(*form), QByteArray("Quillcast"));
    m_x11.watchProperties(window);
    QTRY_COMPARE(publishedTitle(*form), QByteArray("Band - Song"));
    const int probes = fixture.probe.calls;
    // Two more looks by the probe give repeated cycles with the same page a chance to write the
    // title again. The count of one then shows that an unchanged text is not rewritten.
    QTRY_VERIFY(fixture.probe.calls >= probes + 2);
    QCOMPARE(m_x11.propertyChanges(window, "_NET_WM_NAME"), 1);
    QCOMPARE(fixture.changes.size(), std::size_t(1));

    fixture.setReply("<li>Filename:/music/Band - Other.mp3\n<li>Title:Other\n<li>Artist:Band\n"
                     "<li>PlayStatus:Playing\n");
    QTRY_COMPARE(publishedTitle(*form), QByteArray("Band - Other"));
    // The count starts afresh with each call: one write for the first song, one for the second
    // and, further down, none for the pause.
    QCOMPARE(m_x11.propertyChanges(window, "_NET_WM_NAME"), 1);

    // Paused: the same text, so the title stays, while the other outputs hear of it.
    fixture.setReply("<li>Filename:/music/Band - Other.mp3\n<li>Title:Other\n<li>Artist:Band\n"
                     "<li>PlayStatus:Paused\n");
    // The third change is the pause, after one for each song. Waiting for it proves that the
    // paused page was read before the title writes are counted.
    QTRY_COMPARE(fixture.changes.size(), std::size_t(3));
    QCOMPARE(fixture.changes.back().playback, Playback::Paused);
    QCOMPARE(m_x11.propertyChanges(window, "_NET_WM_NAME"), 0);
}

void TestFormMain::hiddenWindowKeepsWritingItsTitle()
{
    FormFixture fixture;
    const auto form = fixture.createForm();
    form->show();
    // Hiding is tested on a window that has really been on the screen, not on one that was never
    // mapped.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));

    QTest::mouseClick(child<QPushButton>(*form, "ButtonHide"), Qt::LeftButton);
    QVERIFY(!form->isVisible());
    QTRY_COMPARE(publishedTitle(*form), QByteArray("Band - Song"));
    // The first title may have been written before the window was hidden. This reply is set
    // afterwards, so its title can only come from a hidden window. It has no artist, so the title
    // stands alone.
    fixture.setReply("<li>Title:Next Song\n");
    QTRY_COMPARE(publishedTitle(*form), QByteArray("Next Song"));
    QVERIFY(!form->isVisible());
}

void TestFormMain::errorInACycleIsShownAndPollingGoesOn()
{
    FormFixture fixture;
    const auto form = fixture.createForm();
    fixture.probe.failure = "out of luck";
    QString reported;
    bool timerStoppedMeanwhile = false;
    answerErrorBox([&](QMessageBox &box) {
        reported = box.text();
        timerStoppedMeanwhile = !child<QTimer>(*form, "Timer1")->isActive();
        // Cleared while the box is still up, so the next cycle succeeds. Otherwise a second box
        // would appear after the watcher has gone, and nobody would answer it.
        fixture.probe.failure.clear();
    });
    QTRY_COMPARE(reported, QStringLiteral("out of luck"));
    QVERIFY(timerStoppedMeanwhile);
    QVERIFY(child<QTimer>(*form, "Timer1")->isActive());
    QTRY_COMPARE(publishedTitle(*form), QByteArray("Band - Song"));
}

void TestFormMain::aboutAndTheCreditShowTheVersionLicenceAndGuide()
{
    FormFixture fixture;
    const auto form = fixture.createForm();
    for (QWidget *control : {static_cast<QWidget *>(child<QPushButton>(*form, "ButtonAbout")),
                             static_cast<QWidget *>(child<QLabel>(*form, "Label1"))}) {
        QString title, text;
        answerErrorBox([&](QMessageBox &box) {
            title = box.windowTitle();
            text = box.text();
        });
        // Returns once the box has been answered, so both texts are filled in by the next line and
        // need no waiting.
        QTest::mouseClick(control, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("About Quillcast"));
        // Run from its build, the program names the guide in its sources.
        QCOMPARE(text, QString::fromStdString(aboutText(
                           "README.md and the manual page data/quillcast.1, in the sources")));
        QVERIFY(text.startsWith(QString::fromStdString(versionText() + '\n')));
        QVERIFY(text.contains(QStringLiteral("MIT License")));
    }
}

void TestFormMain::settingsAreSavedWhenTheWindowCloses()
{
    FormFixture fixture;
    auto form = fixture.createForm();
    QTest::mouseClick(child<QPushButton>(*form, "ButtonStartStop"), Qt::LeftButton);
    child<QLineEdit>(*form, "EditHost")->setText(QStringLiteral("media-room"));
    child<QLineEdit>(*form, "EditPort")->setText(QString());
    // Destroying the form is what saves the settings. The empty port must come back as an empty
    // text, not as the default.
    form.reset();

    QCOMPARE(readText(fixture.settingsStore(), "Host", "?"), QStringLiteral("media-room"));
    QCOMPARE(readText(fixture.settingsStore(), "Port", "?"), QString());
}

void TestFormMain::invalidStoredPortIsReportedAndTheDefaultUsed()
{
    FormFixture fixture;
    {
        // The block ends the life of this QSettings, which writes its values out before the form
        // opens the same file. Port is set as a number here, while writeSettings stores it as
        // text.
        QSettings settings(fixture.settingsStore().location(), QSettings::IniFormat);
        settings.setValue("Host", "media-room");
        settings.setValue("Port", 8080);
    }
    QString reported;
    // Set up before the form is created, because the box appears during its construction. One bad
    // value does not spoil the other: the host is still taken from the file.
    answerErrorBox([&reported](QMessageBox &box) { reported = box.text(); });
    const auto form = fixture.createForm();
    QCOMPARE(reported, QStringLiteral("Invalid registry data type: \"Port\""));
    QCOMPARE(child<QLineEdit>(*form, "EditHost")->text(), QStringLiteral("media-room"));
    QCOMPARE(child<QLineEdit>(*form, "EditPort")->text(), QStringLiteral("80"));
}

// Kodi's web server listens on 8080 by default; any port of five digits must show whole.
void TestFormMain::portBoxShowsFiveDigitsWhole()
{
    FormFixture fixture;
    const auto form = fixture.createForm();
    auto *port = child<QLineEdit>(*form, "EditPort");
    // Works out the room for text from the style, as QLineEdit does for itself. The option is
    // filled in by hand because QLineEdit's own initStyleOption is protected. The frame width has
    // to be set separately, since initFrom copies just the general state of the widget.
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
    QVERIFY(child<QLineEdit>(*form, "EditHost")->geometry().right() < port->geometry().left());
    QVERIFY(port->geometry().right() < child<QPushButton>(*form, "ButtonHide")->geometry().left());
    QCOMPARE(child<QPushButton>(*form, "ButtonHide")->geometry().topLeft(), QPoint(240, 7));
}

QTEST_MAIN(TestFormMain)
#include "tst_formmain.moc"
