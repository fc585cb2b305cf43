#pragma once

#include "common/traymenu.h"

#include <string>
#include <vector>

class Controller;

// What both programs' main windows do alike: the icon in the notification area as its setting
// says, what the icon's menu holds and what its commands do, and the caption that the icon
// shows. Each program's window renders them with its system's own calls.
class ProgramWindow : public TrayIcon
{
public:
    virtual Controller &controller() = 0;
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
    std::string m_caption = std::string(kProductName);
};
