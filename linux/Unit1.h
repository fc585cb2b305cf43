#pragma once

#include "common/controller.h"
#include "common/settingsstore.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QTimer;
class SettingsDialog;

namespace Ui {
class TFormMain;
}

// The one window: host and port, Start/Stop, Hide and About. The controller does the work; the
// window reads its boxes, runs its timer and shows what the controller says.
class TFormMain : public QWidget, private FormWindow
{
    Q_OBJECT

public:
    TFormMain(MediaCenterProbe &probe, PollLimits pollLimits,
              std::unique_ptr<SettingsStore> settings, QWidget *parent = nullptr);
    ~TFormMain() override;

    Controller &controller() { return m_controller; }
    // "Quillcast Settings", or the one already open brought to the front.
    void showSettings();
    // The lines of the last reply fetched.
    const std::vector<std::string> &lineStore() const { return m_controller.lineStore(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ButtonAboutClick();
    void ButtonHideClick();

    // What the controller asks of the window.
    void setTimer1Enabled(bool enabled) override;
    void postPollerNews() override;
    void showError(std::string_view message) override;
    void showPolling(bool polling) override;
    std::string hostText() const override;
    void setHostText(const std::string &text) override;
    std::string portText() const override;
    void setPortText(const std::string &text) override;

    std::unique_ptr<Ui::TFormMain> ui;
    QTimer *Timer1;
    QPointer<SettingsDialog> m_settingsDialog;
    // Last, so that it goes first: no news reaches a window that is being destroyed.
    Controller m_controller;
};
