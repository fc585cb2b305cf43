/*
 * Shows the window and its optional tray icon, passes clicks and poll ticks to controller(), and
 * turns requests about host, port, polling, timer and errors into calls on Qt. The constructor
 * makes the widgets and connects signals without using the controller, which the handlers fetch
 * when a signal fires. The tray menu gets its actions once, with empty texts; updateTrayMenu then
 * writes texts and enabled states from trayMenu() when caption, visibility or polling changes.
 */
#include "linux/mainwindow.h"

#include "common/about.h"
#include "core/intervals.h"
#include "linux/errorbox.h"
#include "linux/settingsdialog.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include <filesystem>

namespace {

// Connects a handler so that an error it raises is shown instead of passing through Qt.
template <typename Handler> auto guarded(MainWindow *window, Handler handler)
{
    return [window, handler] { runHandler([window, handler] { (window->*handler)(); }); };
}

// Where the user's guide is: where the package and `cmake --install` put it, seen from the
// program's folder, else in the sources of a program that runs from its build.
std::string guideText()
{
    const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
    return userGuide(folder / QUILLCAST_GUIDE_FROM_PROGRAM, ", and the manual page: man quillcast",
                     "README.md and the manual page data/quillcast.1, in the sources");
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::MainWindow>()), m_pollTimer(new QTimer(this))
{
    ui->setupUi(this);
    // The size that setupUi gave the window becomes both its smallest and its largest.
    setFixedSize(size());

    // Made but not started here: setPollTimerArmed does that.
    m_pollTimer->setObjectName(QStringLiteral("pollTimer"));
    m_pollTimer->setInterval(kPollInterval);
    // The controller guards its own handlers, so that polling resumes after any error is shown.
    connect(m_pollTimer, &QTimer::timeout, this, [this] { controller().onPollTimer(); });
    connect(ui->startStopButton, &QPushButton::clicked, this,
            [this] { controller().onStartStop(); });
    // Qt's own slot is enough; hideEvent then brings the tray menu up to date.
    connect(ui->hideButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(ui->aboutButton, &QPushButton::clicked, this, guarded(this, &MainWindow::showAbout));
    // A label has no clicked signal, so its mouse events are caught in eventFilter.
    ui->creditLabel->installEventFilter(this);
    // Right click on the window: its menu.
    auto *openSettings = new QAction(QStringLiteral("Settings\u2026"), this);
    connect(openSettings, &QAction::triggered, this,
            [this] { runHandler([this] { showSettings(); }); });
    addAction(openSettings);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // The title is published whether the window is ever shown or not, so it must exist now.
    winId();
}

// Defined here, where ui_mainwindow.h makes Ui::MainWindow a complete type, as a unique_ptr needs
// in order to delete it.
MainWindow::~MainWindow() = default;

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->creditLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The guarded callable is made and run at once, so an error from the About box is shown
        // and does not leave the event filter.
        guarded(this, &MainWindow::showAbout)();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showSettings()
{
    if (!m_settingsDialog) {
        m_settingsDialog = new SettingsDialog(controller(), this);
        connect(m_settingsDialog, &SettingsDialog::settingsApplied, this,
                [this] { followTrayIconSetting(); });
    }
    m_settingsDialog->show();
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
}

void MainWindow::showInFront()
{
    show();
    raise();
    activateWindow();
}

bool MainWindow::hasTrayIcon() const
{
    return m_trayIcon;
}

// The icon only points to its menu and does not own it, so both are deleted, the icon first.
void MainWindow::removeTrayIcon()
{
    delete m_trayIcon;
    delete m_trayMenu;
}

// Makes a new menu and icon without looking for earlier ones, so it is meant for when
// hasTrayIcon() is false. Without a system tray it does nothing, and hasTrayIcon() stays as it
// was.
void MainWindow::addTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayMenu = new QMenu(this);
    for (const TrayMenuItem &item : trayMenu()) {
        if (item.separator) {
            m_trayMenu->addSeparator();
            continue;
        }
        QAction *action = m_trayMenu->addAction(QString());
        const TrayCommand command = item.command;
        connect(action, &QAction::triggered, this,
                [this, command] { runHandler([this, command] { trayCommand(command); }); });
    }
    connect(m_trayMenu, &QMenu::aboutToShow, this, &MainWindow::updateTrayMenu);
    m_trayIcon = new QSystemTrayIcon(windowIcon(), this);
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    showInFront();
            });
    // Fills in the entries, which were added without text, and the tooltip before the icon
    // appears.
    trayCaptionChanged();
    m_trayIcon->show();
}

void MainWindow::updateTrayMenu()
{
    if (!m_trayMenu)
        return;
    const std::vector<TrayMenuItem> items = trayMenu();
    const QList<QAction *> actions = m_trayMenu->actions();
    // Items and actions are paired by position, separators included, so trayMenu() must give as
    // many entries, in the same order, as when addTrayIcon built the menu.
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const QString text = QString::fromStdU16String(items[size_t(i)].text);
        // Only what changed: each change is news for a tray that shows the menu.
        if (!items[size_t(i)].separator && actions[i]->text() != text)
            actions[i]->setText(text);
        actions[i]->setEnabled(items[size_t(i)].enabled);
    }
}

void MainWindow::trayCaptionChanged()
{
    updateTrayMenu();
    if (m_trayIcon)
        m_trayIcon->setToolTip(QString::fromStdU16String(trayTooltip(caption(), 0)));
}

void MainWindow::quit()
{
    // As closing the window: the event loop ends, and the window's end saves the settings.
    QApplication::quit();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTrayMenu();
}

// Catches hiding from whatever source, be it the Hide button, the tray or the window system.
void MainWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTrayMenu();
}

void MainWindow::showAbout()
{
    QMessageBox::about(this, QStringLiteral("About Quillcast"),
                       QString::fromStdString(aboutText(guideText())));
}

std::string MainWindow::hostText() const
{
    return ui->hostEdit->text().toStdString();
}

std::string MainWindow::portText() const
{
    return ui->portEdit->text().toStdString();
}

void MainWindow::setHostText(const std::string &text)
{
    ui->hostEdit->setText(QString::fromStdString(text));
}

void MainWindow::setPortText(const std::string &text)
{
    ui->portEdit->setText(QString::fromStdString(text));
}

void MainWindow::showPolling(bool polling)
{
    // Host and port cannot be edited while polling runs; stopping opens them again.
    ui->hostEdit->setEnabled(!polling);
    ui->portEdit->setEnabled(!polling);
    ui->startStopButton->setText(polling ? QStringLiteral("Stop") : QStringLiteral("Start"));
    updateTrayMenu();
}

// Arming a timer that already runs starts its interval over, which puts off the next tick.
void MainWindow::setPollTimerArmed(bool enabled)
{
    if (enabled)
        m_pollTimer->start();
    else
        m_pollTimer->stop();
}

// The call is queued to the window's thread even when made from that thread, so takePollerNews
// runs from the event loop and not inside the caller. Qt drops it if the window is destroyed
// first.
void MainWindow::postPollerNews()
{
    QMetaObject::invokeMethod(
        this, [this] { takePollerNews(); }, Qt::QueuedConnection);
}

void MainWindow::showError(std::string_view message)
{
    // A string_view need not end in a null character, so the length goes along with the pointer.
    showErrorBox(QString::fromUtf8(message.data(), qsizetype(message.size())));
}
