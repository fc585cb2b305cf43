#pragma once

#include "common/controller.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class MediaCenterProbe;
class TFormSettings;

// The one window: host and port, Start/Stop, Hide and About. The controller does the work; the
// window reads its boxes, runs its timer and shows what the controller says.
class TFormMain : private FormWindow
{
public:
    // What other programs look for to read the title: FindWindowW(L"Quillcast", nullptr).
    static constexpr const wchar_t *kWindowClass = L"Quillcast";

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
    std::unique_ptr<TFormSettings> m_settings;
    bool m_timer1Enabled = false;
    // Made once the window exists, to post it its news; gone before the window.
    std::optional<Controller> m_controller;
};
