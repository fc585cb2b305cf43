#include "linux/Unit1.h"

#include "common/about.h"
#include "core/intervals.h"
#include "linux/errorbox.h"
#include "linux/settingsdialog.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

#include <iostream>

namespace {

// Connects a handler so that an error it raises is shown instead of passing through Qt.
template <typename Handler> auto guarded(TFormMain *form, Handler handler)
{
    return [form, handler] { runHandler([form, handler] { (form->*handler)(); }); };
}

// Where the user's guide is: where the package and `cmake --install` put it, seen from the
// program's folder, else in the sources of a program that runs from its build.
QString userGuide()
{
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/" QUILLCAST_GUIDE_FROM_PROGRAM));
    if (QFileInfo::exists(installed))
        return installed + QStringLiteral(", and the manual page: man quillcast");
    return QStringLiteral("README.md and the manual page data/quillcast.1, in the sources");
}

} // namespace

TFormMain::TFormMain(MediaCenterProbe &probe, PollLimits pollLimits,
                     std::unique_ptr<SettingsStore> settings, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TFormMain>()), Timer1(new QTimer(this)),
      m_controller(*this, probe, std::move(settings), std::cerr, pollLimits)
{
    ui->setupUi(this);
    setFixedSize(size());

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kPollInterval);
    // The controller guards its own handlers, so that polling resumes after any error is shown.
    connect(Timer1, &QTimer::timeout, this, [this] { m_controller.Timer1Timer(); });
    connect(ui->ButtonStartStop, &QPushButton::clicked, this,
            [this] { m_controller.ButtonStartStopClick(); });
    connect(ui->ButtonHide, &QPushButton::clicked, this,
            guarded(this, &TFormMain::ButtonHideClick));
    connect(ui->ButtonAbout, &QPushButton::clicked, this,
            guarded(this, &TFormMain::ButtonAboutClick));
    ui->Label1->installEventFilter(this);
    // Right click on the window: its menu.
    auto *openSettings = new QAction(QStringLiteral("Settings\u2026"), this);
    connect(openSettings, &QAction::triggered, this,
            [this] { runHandler([this] { showSettings(); }); });
    addAction(openSettings);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_controller.FormCreate();
    // The title is published whether the window is ever shown or not, so it must exist now.
    winId();
    Timer1->start();
}

TFormMain::~TFormMain()
{
    m_controller.FormDestroy();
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

void TFormMain::showSettings()
{
    if (!m_settingsDialog)
        m_settingsDialog = new SettingsDialog(m_controller, this);
    m_settingsDialog->show();
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
}

void TFormMain::ButtonHideClick()
{
    hide();
}

void TFormMain::ButtonAboutClick()
{
    QMessageBox::about(this, QStringLiteral("About Quillcast"),
                       QString::fromStdString(aboutText(userGuide().toStdString())));
}

std::string TFormMain::hostText() const
{
    return ui->EditHost->text().toStdString();
}

std::string TFormMain::portText() const
{
    return ui->EditPort->text().toStdString();
}

void TFormMain::setHostText(const std::string &text)
{
    ui->EditHost->setText(QString::fromStdString(text));
}

void TFormMain::setPortText(const std::string &text)
{
    ui->EditPort->setText(QString::fromStdString(text));
}

void TFormMain::showPolling(bool polling)
{
    ui->EditHost->setEnabled(!polling);
    ui->EditPort->setEnabled(!polling);
    ui->ButtonStartStop->setText(polling ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

void TFormMain::setTimer1Enabled(bool enabled)
{
    if (enabled)
        Timer1->start();
    else
        Timer1->stop();
}

void TFormMain::postPollerNews()
{
    QMetaObject::invokeMethod(
        this, [this] { m_controller.PollerNews(); }, Qt::QueuedConnection);
}

void TFormMain::showError(std::string_view message)
{
    showErrorBox(QString::fromUtf8(message.data(), qsizetype(message.size())));
}
