#pragma once

#include "common/programwindow.h"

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
// area with the icon's menu. The controller that drives it does the work; the window reads its
// boxes, runs its timer and shows what the controller says.
class MainWindow : public QWidget, public ProgramWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void showAtStart() override { show(); }
    void showInFront() override;
    void showSettings() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showAbout();
    // The menu's texts as what plays, the window and polling now stand.
    void updateTrayMenu();

    bool shown() const override { return isVisible(); }
    void hideWindow() override { hide(); }
    void quit() override;
    bool hasTrayIcon() const override;
    // Qt looks for a tray once, at its start; without one there is no icon, and the window and
    // a second start stay the ways in.
    void addTrayIcon() override;
    void removeTrayIcon() override;
    void trayCaptionChanged() override;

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
};
