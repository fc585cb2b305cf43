#pragma once

#include "common/controller.h"
#include "common/traymenu.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class MediaCenterProbe;
class SettingsDialog;

// An icon of `window` in the notification area, there for as long as the object lives.
class NotificationIcon
{
public:
    NotificationIcon(HWND window, UINT callbackMessage, HICON icon);
    ~NotificationIcon();
    NotificationIcon(const NotificationIcon &) = delete;
    NotificationIcon &operator=(const NotificationIcon &) = delete;

    // Added again, as after Explorer restarts and has forgotten it.
    void add();
    void setTooltip(const std::u16string &tooltip);

private:
    NOTIFYICONDATAW m_data{};
};

// The one window: host and port, Start/Stop, Hide and About, and its icon in the notification
// area with the icon's menu. The controller does the work; the window reads its boxes, runs its
// timer and shows what the controller says.
class TFormMain : private FormWindow, public TrayIcon
{
public:
    // What other programs look for to read the title: FindWindowW(L"Quillcast", nullptr).
    static constexpr const wchar_t *kWindowClass = L"Quillcast";
    // What the icon tells its window (wParam the icon's id, 1; lParam the mouse's message), and
    // what a second start of Quillcast posts it: wParam 0 shows the window, 1 the settings.
    static constexpr UINT kTrayMessage = WM_APP + 2;
    static constexpr UINT kShowRequest = WM_APP + 3;
    // The notification area's tooltip shows at most this many characters.
    static constexpr size_t kTooltipLength = 127;

    // The controls, numbered in their tab order.
    enum ControlId : int
    {
        ButtonStartStop = 101,
        EditHost,
        EditPort,
        ButtonHide,
        ButtonAbout,
        Label1,
    };

    // Creates the native window at once, shown or not, and loads the settings into it.
    TFormMain(HINSTANCE instance, MediaCenterProbe &probe);
    // Saves the settings, then destroys the window.
    ~TFormMain();
    TFormMain(const TFormMain &) = delete;
    TFormMain &operator=(const TFormMain &) = delete;

    HWND handle() const { return m_window.get(); }
    Controller &controller() { return *m_controller; }
    // "Quillcast Settings", or the one already open brought to the front.
    void showSettings();
    // The window shown and brought to the front, as a click on the icon does.
    void showInFront();
    // The icon in the notification area shown or taken away, as its setting says.
    void followTrayIconSetting();
    // Tab and the arrow keys move between the controls of the window and of its settings, as in
    // a dialog: true when `message` was such a key, and taken.
    bool takeDialogMessage(MSG &message);

private:
    struct WindowDestroyer
    {
        void operator()(HWND window) const { DestroyWindow(window); }
    };
    struct FontDeleter
    {
        void operator()(HFONT font) const { DeleteObject(font); }
    };

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    void ButtonHideClick();
    void ButtonAboutClick();
    void showTrayMenu();
    void trayCommand(TrayCommand command);
    void showCaption(const std::string &caption) override;

    void createControls();
    void applyScale(UINT dpi);
    HWND control(ControlId id) const { return GetDlgItem(m_window.get(), id); }
    std::string controlText(ControlId id) const;
    void setControlText(ControlId id, const std::string &text);

    std::string hostText() const override;
    std::string portText() const override;
    void setHostText(const std::string &text) override;
    void setPortText(const std::string &text) override;
    void showPolling(bool polling) override;
    void setTimer1Enabled(bool enabled) override;
    void postPollerNews() override;
    void showError(std::string_view message) override;

    std::unique_ptr<HWND__, WindowDestroyer> m_window;
    std::unique_ptr<HFONT__, FontDeleter> m_font;
    std::unique_ptr<SettingsDialog> m_settings;
    bool m_timer1Enabled = false;
    std::optional<NotificationIcon> m_trayIcon;
    std::string m_caption = std::string(kProductName);
    // Made once the window exists, to post it its news; gone before the window.
    std::optional<Controller> m_controller;
};
