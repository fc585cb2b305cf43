/*
 * Turns tray menu commands, caption changes and poller news into calls on the driving controller
 * or on the virtual methods that each program's window implements.
 */
#include "common/programwindow.h"

#include "common/controller.h"
#include "common/settings.h"

void ProgramWindow::followTrayIconSetting()
{
    // Needs a controller already set by driveBy(), and can be called again: an icon that is
    // already there is not added twice.
    if (!controller().programSwitchOn(setting::kTrayIcon))
        removeTrayIcon();
    else if (!hasTrayIcon())
        addTrayIcon();
}

void ProgramWindow::reportSessionEnd()
{
    if (m_controller)
        m_controller->onSessionEnding();
}

void ProgramWindow::takePollerNews()
{
    // News posted as the controller went waits in the window's queue after it.
    if (m_controller)
        m_controller->onPollerNews();
}

void ProgramWindow::showCaption(const std::string &caption)
{
    // Stored before the hook runs, because trayCaptionChanged() reads the new text through
    // caption().
    m_caption = caption;
    trayCaptionChanged();
}

std::vector<TrayMenuItem> ProgramWindow::trayMenu()
{
    return trayMenuItems({m_caption, shown(), controller().polling()});
}

void ProgramWindow::trayCommand(TrayCommand command)
{
    switch (command) {
    case TrayCommand::ShowHide:
        if (shown())
            hideWindow();
        else
            showInFront();
        break;
    case TrayCommand::StartStop:
        controller().onStartStop();
        break;
    case TrayCommand::Settings:
        showSettings();
        break;
    case TrayCommand::Quit:
        quit();
        break;
    case TrayCommand::None:
        break;
    }
}
