#include "linux/Unit1.h"

#include "common/cyclenews.h"
#include "linux/errorbox.h"
#include "linux/windowtitle_x11.h"
#include "common/windowtitle.h"
#include "ui_Unit1.h"

#include <QMouseEvent>
#include <QTimer>

#include <cstdio>

namespace {

const QString kHostKey = QStringLiteral("Host");
const QString kPortKey = QStringLiteral("Port");

// Connects a handler so that an error it raises is shown instead of passing through Qt.
template <typename Handler> auto guarded(TFormMain *form, Handler handler)
{
    return [form, handler] { runHandler([form, handler] { (form->*handler)(); }); };
}

} // namespace

const QUrl TFormMain::kProductPage(QStringLiteral("https://example.org/quillcast"));

TFormMain::TFormMain(MediaCenterProbe &probe, PollLimits pollLimits, SettingsStore settings,
                     UrlOpener openUrl, NowPlayingListener nowPlayingChanged, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TFormMain>()), Timer1(new QTimer(this)),
      m_settings(std::move(settings)), m_openUrl(std::move(openUrl)),
      m_nowPlayingChanged(std::move(nowPlayingChanged)),
      m_poller(
          probe,
          [this] { QMetaObject::invokeMethod(this, &TFormMain::PollerNews, Qt::QueuedConnection); },
          pollLimits)
{
    ui->setupUi(this);
    setFixedSize(size());

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    // Timer1Timer guards its own poll, so that polling resumes after any error is shown.
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    connect(ui->ButtonStartStop, &QPushButton::clicked, this,
            guarded(this, &TFormMain::ButtonStartStopClick));
    connect(ui->ButtonHide, &QPushButton::clicked, this,
            guarded(this, &TFormMain::ButtonHideClick));
    connect(ui->ButtonAbout, &QPushButton::clicked, this,
            guarded(this, &TFormMain::ButtonAboutClick));
    ui->Label1->installEventFilter(this);

    guarded(this, &TFormMain::FormCreate)();
    // The title is published whether the window is ever shown or not, so it must exist now.
    winId();
    Timer1->start();
}

TFormMain::~TFormMain()
{
    guarded(this, &TFormMain::FormDestroy)();
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Label1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        guarded(this, &TFormMain::ButtonAboutClick)();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormMain::FormCreate()
{
    LoadSettings();
}

void TFormMain::FormDestroy()
{
    SaveSettings();
}

void TFormMain::AppProp1QueryEndSession()
{
    runHandler([this] { SaveSettings(); });
}

void TFormMain::LoadSettings()
{
    ui->EditHost->setText(m_settings.readString(kHostKey, QStringLiteral("localhost")));
    ui->EditPort->setText(m_settings.readString(kPortKey, QStringLiteral("80")));
}

void TFormMain::SaveSettings()
{
    m_settings.writeStrings({{kHostKey, ui->EditHost->text()}, {kPortKey, ui->EditPort->text()}});
}

void TFormMain::ButtonStartStopClick()
{
    m_polling = !m_polling;
    ui->EditHost->setEnabled(!m_polling);
    ui->EditPort->setEnabled(!m_polling);
    if (m_polling) {
        Timer1->start();
    } else {
        Timer1->stop();
        m_poller.stop();
    }
    ui->ButtonStartStop->setText(m_polling ? QStringLiteral("Stop") : QStringLiteral("Start"));
    ListBox1.clear();
}

void TFormMain::ButtonHideClick()
{
    hide();
}

void TFormMain::ButtonAboutClick()
{
    m_openUrl(kProductPage);
}

void TFormMain::Timer1Timer()
{
    Timer1->stop();
    bool started = false;
    // An error ends this tick early; it is shown, and polling goes on all the same.
    runHandler([this, &started] {
        started = m_poller.startCycle(ui->EditHost->text().toStdString(),
                                      ui->EditPort->text().toStdString());
    });
    // Without a cycle of this tick to end, the next tick comes a second from now. A cycle that
    // still runs (one that a Stop and Start cut short) is waited for that way too.
    if (!started && m_polling)
        Timer1->start();
}

void TFormMain::PollerNews()
{
    Poller::News news = m_poller.take();
    // An error ends this step early; it is shown, and polling goes on all the same.
    runHandler([this, &news] {
        for (CycleOutcome &outcome : news.outcomes) {
            takeOutcome(outcome, ListBox1, m_problemLog,
                        [this](const NowPlaying &nowPlaying) { publish(nowPlaying); });
        }
    });
    // Stopped meanwhile, Start starts the timer.
    if (news.cycleEnded && m_polling)
        Timer1->start();
}

void TFormMain::publish(const NowPlaying &nowPlaying)
{
    if (nowPlaying == m_published)
        return;
    if (nowPlaying.text != m_published.text)
        publishWindowTitle(*this, QString::fromStdU16String(windowTitleText(nowPlaying.text)));
    m_published = nowPlaying;
    m_nowPlayingChanged(nowPlaying);
}
