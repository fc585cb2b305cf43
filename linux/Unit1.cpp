#include "linux/Unit1.h"

#include "common/about.h"
#include "core/intervals.h"
#include "linux/errorbox.h"
#include "linux/settingsdialog.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSystemTrayIcon>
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
    if (!m_settingsDialog) {
        m_settingsDialog = new SettingsDialog(m_controller, this);
        connect(m_settingsDialog, &SettingsDialog::settingsApplied, this,
                &TFormMain::followTrayIconSetting);
    }
    m_settingsDialog->show();
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
}

void TFormMain::showInFront()
{
    show();
    raise();
    activateWindow();
}

void TFormMain::followTrayIconSetting()
{
    if (!m_controller.programSwitchOn(setting::kTrayIcon)) {
        delete m_trayIcon;
        delete m_trayMenu;
        return;
    }
    // Qt looks for a tray once, at its start; without one there is no icon, and the window and
    // a second start stay the ways in.
    if (m_trayIcon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayMenu = new QMenu(this);
    for (const TrayMenuItem &item :
         trayMenuItems({m_caption, isVisible(), m_controller.polling()})) {
        if (item.separator) {
            m_trayMenu->addSeparator();
            continue;
        }
        QAction *action = m_trayMenu->addAction(QString());
        const TrayCommand command = item.command;
        connect(action, &QAction::triggered, this,
                [this, command] { runHandler([this, command] { trayCommand(command); }); });
    }
    connect(m_trayMenu, &QMenu::aboutToShow, this, &TFormMain::updateTrayMenu);
    m_trayIcon = new QSystemTrayIcon(windowIcon(), this);
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    showInFront();
            });
    updateTrayMenu();
    m_trayIcon->setToolTip(QString::fromStdU16String(trayTooltip(m_caption, 0)));
    m_trayIcon->show();
}

void TFormMain::updateTrayMenu()
{
    if (!m_trayMenu)
        return;
    const std::vector<TrayMenuItem> items =
        trayMenuItems({m_caption, isVisible(), m_controller.polling()});
    const QList<QAction *> actions = m_trayMenu->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const QString text = QString::fromStdU16String(items[size_t(i)].text);
        // Only what changed: each change is news for a tray that shows the menu.
        if (!items[size_t(i)].separator && actions[i]->text() != text)
            actions[i]->setText(text);
        actions[i]->setEnabled(items[size_t(i)].enabled);
    }
}

void TFormMain::showCaption(const std::string &caption)
{
    m_caption = caption;
    updateTrayMenu();
    if (m_trayIcon)
        m_trayIcon->setToolTip(QString::fromStdU16String(trayTooltip(caption, 0)));
}

void TFormMain::trayCommand(TrayCommand command)
{
    switch (command) {
    case TrayCommand::ShowHide:
        if (isVisible())
            hide();
        else
            showInFront();
        break;
    case TrayCommand::StartStop:
        m_controller.ButtonStartStopClick();
        break;
    case TrayCommand::Settings:
        showSettings();
        break;
    case TrayCommand::Quit:
        // As closing the window: the event loop ends, and the window's end saves the settings.
        QApplication::quit();
        break;
    case TrayCommand::None:
        break;
    }
}

void TFormMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTrayMenu();
}

void TFormMain::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTrayMenu();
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
    updateTrayMenu();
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
