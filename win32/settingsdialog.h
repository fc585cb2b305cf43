#pragma once

#include "common/settingsform.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// "Quillcast Settings" in Win32: a frame per output, whose title is its check box, and one for
// the program; a control per field of the form, which decides everything else. OK names each
// fault beside its field and stays open; once all is well the settings are stored and applied
// at once. Laid out in lines, each as tall as the text it holds needs at the window's DPI.
class SettingsDialog
{
public:
    static constexpr const wchar_t *kWindowClass = L"QuillcastSettings";
    static constexpr const wchar_t *kTitle = L"Quillcast Settings";

    // Opens the window at once, owned by `owner`, shown. `applied` is called after each OK that
    // applied the settings.
    SettingsDialog(HINSTANCE instance, HWND owner, Controller &controller,
                   std::function<void()> applied);
    ~SettingsDialog();
    SettingsDialog(const SettingsDialog &) = delete;
    SettingsDialog &operator=(const SettingsDialog &) = delete;

    HWND handle() const { return m_window; }
    // Closed by OK or Cancel: the owner lets it go.
    bool closed() const { return m_window == nullptr; }

private:
    // The controls of one row: those its kind has.
    struct Controls
    {
        HWND toggle = nullptr;
        HWND edit = nullptr;
        HWND port = nullptr;
        HWND browse = nullptr;
        HWND choice = nullptr;
        HWND shown = nullptr;
        HWND fault = nullptr;
    };
    // One control's place on its line, across, in pixels; a text's height is what it needs.
    struct Placed
    {
        HWND control;
        int left;
        int width;
        int height; // 0 for a text
    };
    struct Line
    {
        std::vector<Placed> controls;
        bool hiddenWhenEmpty = false; // a fault's line, there only while it says something
    };
    // An output's frame, from its title's line (its check box), or the program's, with a title
    // of its own; to its last line.
    struct Frame
    {
        HWND frame;
        size_t first;
        size_t last;
        bool ownTitle;
    };

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    int scaled(int pixels) const { return MulDiv(pixels, m_dpi, 96); }
    // The size that `text` needs in the window's font: on one line, or wrapped at `width`.
    SIZE textSize(const std::wstring &text, int width = 0) const;
    HWND add(const wchar_t *windowClass, const std::wstring &text, DWORD style, DWORD exStyle = 0);
    HWND addButton(const std::wstring &text, std::function<void()> pressed, DWORD style = 0);
    // A line of controls side by side, each with its left edge and width.
    void addLine(std::vector<Placed> controls, bool hiddenWhenEmpty = false);
    void build();
    void addGroup(const SettingsForm::Group &group);
    void addField(const Setting &setting);
    void addProgramGroup();
    void layOut();
    // Hands the form what every control holds now: a message to a control may change it
    // without a notification (CB_SELECTSTRING).
    void readControls();
    // Shows what the form says: what can be edited, the lines made from the fields, the faults.
    void showForm();
    void browse(HWND edit);
    void ok();
    void close();

    std::unique_ptr<SettingsForm> m_form;
    std::function<void()> m_applied;
    HWND m_window = nullptr;
    HFONT m_font = nullptr;
    int m_dpi = 96;
    int m_nextId = 1000;
    // Across, in pixels: the frames' inside, the labels' column and the fields' column.
    int m_innerLeft = 0;
    int m_innerRight = 0;
    int m_fieldLeft = 0;
    std::map<std::string, Controls, std::less<>> m_controls;
    std::map<int, std::function<void()>> m_buttons; // control id: what pressing it does
    std::set<HWND> m_faultLines;
    std::vector<Line> m_lines;
    std::vector<Frame> m_frames;
    HWND m_startAtLogin = nullptr;
    HWND m_loginNote = nullptr;
    HWND m_loginFault = nullptr;
};
