#pragma once

#include "common/controller.h"
#include "common/settingsstore.h"
#include "common/traymenu.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class SettingsDialog;

namespace Ui {
class MainWindow;
}

// The one window: host and port, Start/Stop, Hide and About, and its icon in the notification
// area with the icon's menu. The controller does the work; the window reads its boxes, runs its
// timer and shows what the controller says.
class MainWindow : public QWidget, private MainWindowView, public TrayIcon
{
    Q_OBJECT

public:
    MainWindow(MediaCenterProbe &probe, PollLimits pollLimits,
               std::unique_ptr<SettingsStore> settings, QWidget *parent = nullptr);
    ~MainWindow() override;

    Controller &controller() { return m_controller; }
    // "Quillcast Settings", or the one already open brought to the front.
    void showSettings();
    // The window shown and brought to the front, as a click on the icon does.
    void showInFront();
    // The icon in the notification area shown or taken away, as its setting says, when the
    // desktop has a tray for it.
    void followTrayIconSetting();
    // The lines of the last reply fetched.
    const std::vector<std::string> &lineStore() const { return m_controller.lineStore(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showAbout();
    void trayCommand(TrayCommand command);
    // The menu's texts as what plays, the window and polling now stand.
    void updateTrayMenu();
    void showCaption(const std::string &caption) override;

    // What the controller asks of the window.
    void setPollTimerArmed(bool enabled) override;
    void postPollerNews() override;
    void showError(std::string_view message) override;
    void showPolling(bool polling) override;
    std::string hostText() const override;
    void setHostText(const std::string &text) override;
    std::string portText() const override;
    void setPortText(const std::string &text) override;

    std::unique_ptr<Ui::MainWindow> ui;
    QTimer *m_pollTimer;
    QPointer<SettingsDialog> m_settingsDialog;
    QPointer<QSystemTrayIcon> m_trayIcon;
    QPointer<QMenu> m_trayMenu;
    std::string m_caption = std::string(kProductName);
    // Last, so that it goes first: no news reaches a window that is being destroyed.
    Controller m_controller;
};
