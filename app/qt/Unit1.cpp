#include "app/qt/Unit1.h"

#include "app/qt/errorbox.h"
#include "app/qt/windowtitle_x11.h"
#include "app/windowtitle.h"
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

TFormMain::TFormMain(const PollCycle &pollCycle, SettingsStore settings, UrlOpener openUrl,
                     NowPlayingListener nowPlayingChanged, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TFormMain>()), Timer1(new QTimer(this)), m_pollCycle(pollCycle),
      m_settings(std::move(settings)), m_openUrl(std::move(openUrl)),
      m_nowPlayingChanged(std::move(nowPlayingChanged))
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
    ui->EditHost->setEnabled(!ui->EditHost->isEnabled());
    ui->EditPort->setEnabled(!ui->EditPort->isEnabled());
    if (Timer1->isActive())
        Timer1->stop();
    else
        Timer1->start();
    ui->ButtonStartStop->setText(Timer1->isActive() ? QStringLiteral("Stop")
                                                    : QStringLiteral("Start"));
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
    // An error ends this cycle early; it is shown, and polling goes on all the same.
    runHandler([this] {
        const CycleOutcome outcome = m_pollCycle.run(ui->EditHost->text().toStdString(),
                                                     ui->EditPort->text().toStdString(), ListBox1);
        if (outcome.nowPlaying)
            publish(*outcome.nowPlaying);
        if (const std::optional<std::string> line = m_problemLog.lineFor(outcome.problem))
            std::fprintf(stderr, "%s\n", line->c_str());
    });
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
