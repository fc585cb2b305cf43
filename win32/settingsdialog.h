#pragma once

#include "common/controller.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>

// "Quillcast Settings": every output, a check box each with its fields below it, built from the
// settings' table. OK checks what was typed, names each fault beside its field and stays open;
// once all is well it has the controller store the settings and apply them at once.
class TFormSettings
{
public:
    static constexpr const wchar_t *kWindowClass = L"QuillcastSettings";
    static constexpr const wchar_t *kTitle = L"Quillcast Settings";

    // Opens the window at once, owned by `owner`, shown.
    TFormSettings(HINSTANCE instance, HWND owner, Controller &controller);
    ~TFormSettings();
    TFormSettings(const TFormSettings &) = delete;
    TFormSettings &operator=(const TFormSettings &) = delete;

    HWND handle() const { return m_window; }
    // Closed by OK or Cancel: the owner lets it go.
    bool closed() const { return m_window == nullptr; }

private:
    struct Field
    {
        HWND edit = nullptr;
        HWND port = nullptr;
        HWND toggle = nullptr;
        HWND browse = nullptr;
        HWND choice = nullptr;
        HWND fault = nullptr;
        bool fromCommandLine = false;
    };

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND add(const wchar_t *windowClass, const std::wstring &text, DWORD style, int left, int width,
             int height = 23, DWORD exStyle = 0);
    void build();
    void followSwitch(const std::string &group);
    std::string textOf(const Setting &setting) const;
    SettingValues typed() const;
    void showFault(const std::string &name, const std::string &why);
    void updateOverlayPage();
    void updatePreview();
    void browse(HWND edit);
    void ok();
    void close();

    Controller &m_controller;
    HWND m_window = nullptr;
    HFONT m_font = nullptr;
    int m_dpi = 96;
    int m_top = 0; // where the next row goes, at 96 dots per inch
    int m_nextId = 1000;
    std::map<std::string, Field, std::less<>> m_fields;
    std::map<int, std::string> m_commands; // control id: what it does
    HWND m_overlayPage = nullptr;
    HWND m_preview = nullptr;
};
