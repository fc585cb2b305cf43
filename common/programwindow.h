#pragma once

#include "common/controller.h"
#include "common/traymenu.h"

#include <string>
#include <vector>

// What both programs' main windows do alike: the view that a controller drives, the icon in the
// notification area as its setting says, what the icon's menu holds and what its commands do,
// and the caption that the icon shows. Each program's window renders them with its system's own
// calls.
class ProgramWindow : public MainWindowView, public TrayIcon
{
public:
    void driveBy(Controller *controller) final { m_controller = controller; }
    // The controller that drives the window, for as long as one does.
    Controller &controller() { return *m_controller; }
    // The session ends: what the window holds is saved now, as the process may end without the
    // ordinary shutdown.
    void reportSessionEnd();
    // As the start leaves the window when "hide" is not given.
    virtual void showAtStart() = 0;
    // The window shown and brought to the front, as a click on the icon does.
    virtual void showInFront() = 0;
    // "Quillcast Settings", or the one already open brought to the front.
    virtual void showSettings() = 0;

    // The icon shown or taken away, as its setting says.
    void followTrayIconSetting();
    // A new caption: the icon's tooltip and its menu's first line follow it.
    void showCaption(const std::string &caption) final;

protected:
    ~ProgramWindow() = default;

    // The poller's news, taken on the window's thread: by the controller, while one drives.
    void takePollerNews();

    // The icon's menu, as what plays, the window and polling now stand.
    std::vector<TrayMenuItem> trayMenu();
    const std::string &caption() const { return m_caption; }
    void trayCommand(TrayCommand command);

    virtual bool shown() const = 0;
    virtual void hideWindow() = 0;
    // As closing the window: the program ends, and the settings are saved on the way out.
    virtual void quit() = 0;
    virtual bool hasTrayIcon() const = 0;
    // Where the desktop has no notification area, there may still be no icon after this.
    virtual void addTrayIcon() = 0;
    virtual void removeTrayIcon() = 0;
    // The caption changed: the icon's tooltip and menu show caption().
    virtual void trayCaptionChanged() = 0;

private:
    Controller *m_controller = nullptr;
    std::string m_caption = std::string(kProductName);
};
