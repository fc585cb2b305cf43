#pragma once

#include "common/fileoutputs.h"
#include "core/poller.h"
#include "core/problemlog.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class MediaCenterProbe;

// The one window: host and port, Start/Stop, Hide and About. Its title is what Quillcast
// publishes: the now-playing text, which a poll cycle looks for a second after the last one
// ended while running. The cycle's exchange runs on the poller's thread, so that the window
// answers whatever a peer does.
class TFormMain
{
public:
    // What other programs look for to read the title: FindWindowW(L"Quillcast", nullptr).
    static constexpr const wchar_t *kWindowClass = L"Quillcast";
    static constexpr const wchar_t *kProductPage = L"https://example.org/quillcast";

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

    // Creates the native window at once, shown or not, and loads the settings into it. The
    // command line's files (the now-playing file, the cover) follow each change of what plays.
    TFormMain(HINSTANCE instance, MediaCenterProbe &probe, const CommandLine &commandLine);
    // Saves the settings, then destroys the window.
    ~TFormMain();
    TFormMain(const TFormMain &) = delete;
    TFormMain &operator=(const TFormMain &) = delete;

    HWND handle() const { return m_window.get(); }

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

    void FormCreate();
    void FormDestroy();
    void Timer1Timer();
    void PollerNews();
    void ButtonStartStopClick();
    void ButtonHideClick();
    void ButtonAboutClick();
    void AppProp1QueryEndSession();
    void LoadSettings();
    void SaveSettings();

    void createControls();
    void applyScale(UINT dpi);
    void setTimer1Enabled(bool enabled);
    HWND control(ControlId id) const { return GetDlgItem(m_window.get(), id); }
    std::string controlText(ControlId id) const;
    void setControlText(ControlId id, const std::string &text);
    // Hands what plays on to the files, when it differs from what stands.
    void publish(const NowPlaying &nowPlaying);

    MediaCenterProbe &m_probe;
    FileOutputs m_files;
    ProblemLog m_problemLog; // why Kodi told nothing, written to standard error once each
    std::unique_ptr<HWND__, WindowDestroyer> m_window;
    std::unique_ptr<HFONT__, FontDeleter> m_font;
    bool m_timer1Enabled = false;
    bool m_polling = true;             // Start/Stop: Timer1 also rests while a cycle runs
    std::vector<std::string> ListBox1; // the lines of the last reply fetched
    NowPlaying m_published;            // what the title and the files show
    // Made once the window exists, to post it its news; gone before the window.
    std::optional<Poller> m_poller;
};
