#include "win32/Unit1.h"

#include "common/about.h"
#include "core/intervals.h"
#include "win32/errorbox.h"
#include "win32/registrystore.h"
#include "win32/settingsdialog.h"
#include "win32/thisprogram.h"
#include "win32/windowclass.h"
#include "win32/wintext.h"

#include <shellapi.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace {

constexpr UINT_PTR kTimer1 = 1;
// Posted by the poller's thread: news waits.
constexpr UINT kPollerNews = WM_APP + 1;
// "Settings…" in the window's system menu: below the system's own commands (0xF000 and up), in
// steps of 16, as the system's are.
constexpr UINT kSettingsCommand = 0x0010;

// The window's design, in pixels at 96 dots per inch, on a client area of 401 x 65.
constexpr int kClientWidth = 401;
constexpr int kClientHeight = 65;
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kWindowExStyle = WS_EX_TOPMOST | WS_EX_CONTROLPARENT;

struct ControlDesign
{
    TFormMain::ControlId id;
    const wchar_t *windowClass;
    const wchar_t *text;
    DWORD style;
    DWORD exStyle;
    int left, top, width, height;
};

// In tab order. The port box is wide enough for a five-digit port, taken from the host box.
constexpr ControlDesign kControls[] = {
    {TFormMain::ButtonStartStop, L"BUTTON", L"Stop", BS_PUSHBUTTON | WS_TABSTOP, 0, 8, 7, 72, 25},
    {TFormMain::EditHost, L"EDIT", L"localhost", ES_AUTOHSCROLL | WS_TABSTOP | WS_DISABLED,
     WS_EX_CLIENTEDGE, 88, 8, 88, 23},
    {TFormMain::EditPort, L"EDIT", L"80", ES_AUTOHSCROLL | WS_TABSTOP | WS_DISABLED,
     WS_EX_CLIENTEDGE, 184, 8, 48, 23},
    {TFormMain::ButtonHide, L"BUTTON", L"Hide", BS_PUSHBUTTON | WS_TABSTOP, 0, 240, 7, 72, 25},
    {TFormMain::ButtonAbout, L"BUTTON", L"About", BS_PUSHBUTTON | WS_TABSTOP, 0, 320, 7, 72, 25},
    {TFormMain::Label1, L"STATIC", L"Quillcast, by the Quillcast developers \u00b7 MIT License",
     SS_CENTER | SS_NOTIFY, 0, 8, 40, 384, 16},
};

// Broadcast by Explorer when it starts again: icons of the notification area are added anew.
const UINT kTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

struct MenuDestroyer
{
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};

// Where the user's guide is: README.md beside the program, as the installer and the zip put it.
std::string userGuide()
{
    std::wstring path = thisProgramPath();
    path.replace(path.find_last_of(L'\\') + 1, std::wstring::npos, L"README.md");
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return toUtf8(path);
    return "README.md, which the installer and the zip put beside quillcast.exe";
}

} // namespace

NotificationIcon::NotificationIcon(HWND window, UINT callbackMessage, HICON icon)
{
    m_data.cbSize = sizeof m_data;
    m_data.hWnd = window;
    m_data.uID = 1;
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_data.uCallbackMessage = callbackMessage;
    m_data.hIcon = icon;
    add();
}

NotificationIcon::~NotificationIcon()
{
    Shell_NotifyIconW(NIM_DELETE, &m_data);
}

void NotificationIcon::add()
{
    Shell_NotifyIconW(NIM_ADD, &m_data);
}

void NotificationIcon::setTooltip(const std::u16string &tooltip)
{
    const size_t length = std::min(tooltip.size(), std::size(m_data.szTip) - 1);
    std::copy_n(tooltip.begin(), length, m_data.szTip);
    m_data.szTip[length] = L'\0';
    Shell_NotifyIconW(NIM_MODIFY, &m_data);
}

TFormMain::TFormMain(HINSTANCE instance, MediaCenterProbe &probe)
{
    static const ATOM windowClass =
        registerWindowClass(instance, &TFormMain::windowProcedure, kWindowClass);
    if (windowClass == 0)
        throw std::runtime_error("Cannot register the main window's class");
    // WM_NCCREATE hands the window to this object before anything else arrives.
    CreateWindowExW(kWindowExStyle, kWindowClass, toWide(kProductName).c_str(), kWindowStyle,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                    instance, this);
    if (!m_window)
        throw std::runtime_error("Cannot create the main window");
    createControls();
    // "Settings…" above Close, with a line between them.
    const HMENU systemMenu = GetSystemMenu(m_window.get(), FALSE);
    InsertMenuW(systemMenu, SC_CLOSE, MF_BYCOMMAND | MF_STRING, kSettingsCommand,
                L"Settings\u2026");
    InsertMenuW(systemMenu, SC_CLOSE, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
    m_controller.emplace(static_cast<FormWindow &>(*this), probe, std::make_unique<RegistryStore>(),
                         std::cerr);
    m_controller->FormCreate();
    setTimer1Enabled(true);
}

TFormMain::~TFormMain()
{
    m_trayIcon.reset();
    m_settings.reset();
    m_controller->FormDestroy();
    m_controller.reset();
    m_window.reset(); // before the font that its controls use
}

LRESULT CALLBACK TFormMain::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *form =
            static_cast<TFormMain *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        form->m_window.reset(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto *form = reinterpret_cast<TFormMain *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // Gone without the destructor's asking (a failed creation): nothing is left to destroy.
        if (form->m_window.get() == window)
            form->m_window.release();
    }
    return form->handleMessage(window, message, wParam, lParam);
}

LRESULT TFormMain::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == STN_CLICKED) {
            switch (LOWORD(wParam)) {
            case ButtonStartStop:
                m_controller->ButtonStartStopClick();
                return 0;
            case ButtonHide:
                runHandler([this] { ButtonHideClick(); });
                return 0;
            case ButtonAbout:
            case Label1:
                runHandler([this] { ButtonAboutClick(); });
                return 0;
            }
        }
        break;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == kSettingsCommand) {
            runHandler([this] { showSettings(); });
            return 0;
        }
        break;
    case WM_TIMER:
        // A tick already queued when the timer was stopped is not a tick of the running timer.
        if (wParam == kTimer1 && m_timer1Enabled)
            m_controller->Timer1Timer();
        return 0;
    case kPollerNews:
        m_controller->PollerNews();
        return 0;
    case kTrayMessage:
        if (lParam == WM_LBUTTONUP)
            runHandler([this] { showInFront(); });
        else if (lParam == WM_RBUTTONUP || lParam == WM_CONTEXTMENU)
            runHandler([this] { showTrayMenu(); });
        return 0;
    case kShowRequest:
        runHandler([this, wParam] {
            if (wParam == 1)
                showSettings();
            else
                showInFront();
        });
        return 0;
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wParam) == control(Label1)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    case WM_DPICHANGED: {
        applyScale(HIWORD(wParam));
        const RECT &suggested = *reinterpret_cast<const RECT *>(lParam);
        SetWindowPos(window, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_CLOSE:
        // Closing ends the program; the window goes, and the settings are saved, on the way out.
        PostQuitMessage(0);
        return 0;
    case WM_QUERYENDSESSION:
        m_controller->AppProp1QueryEndSession();
        return TRUE;
    default:
        if (message == kTaskbarCreated && m_trayIcon) {
            m_trayIcon->add();
            return 0;
        }
        break;
    case WM_ENDSESSION:
        // The session ends: Windows ends the process after this message, without the
        // ordinary shutdown, so the save made for WM_QUERYENDSESSION is the only one.
        if (wParam)
            ExitProcess(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void TFormMain::createControls()
{
    const HINSTANCE instance =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_window.get(), GWLP_HINSTANCE));
    for (const ControlDesign &design : kControls) {
        CreateWindowExW(design.exStyle, design.windowClass, design.text,
                        WS_CHILD | WS_VISIBLE | design.style, 0, 0, 0, 0, m_window.get(),
                        reinterpret_cast<HMENU>(INT_PTR(design.id)), instance, nullptr);
    }
    applyScale(GetDpiForWindow(m_window.get()));
}

// Places the controls and sizes the window for `dpi`, in the system's message font at that
// size, so that the window is as crisp at 150 % as at 100 %.
void TFormMain::applyScale(UINT dpi)
{
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, int(dpi), 96); };

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    m_font.reset(CreateFontIndirectW(&metrics.lfMessageFont));

    for (const ControlDesign &design : kControls) {
        const HWND child = control(design.id);
        SetWindowPos(child, nullptr, scaled(design.left), scaled(design.top), scaled(design.width),
                     scaled(design.height), SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.get()), TRUE);
    }
    RECT frame{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, dpi);
    SetWindowPos(m_window.get(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFormMain::setTimer1Enabled(bool enabled)
{
    m_timer1Enabled = enabled;
    // Setting the timer again starts a fresh interval.
    if (enabled)
        SetTimer(m_window.get(), kTimer1, UINT(kPollInterval.count()), nullptr);
    else
        KillTimer(m_window.get(), kTimer1);
}

std::string TFormMain::controlText(ControlId id) const
{
    return windowText(control(id));
}

void TFormMain::setControlText(ControlId id, const std::string &text)
{
    SetWindowTextW(control(id), toWide(text).c_str());
}

void TFormMain::showSettings()
{
    if (!m_settings || m_settings->closed()) {
        m_settings.reset();
        m_settings = std::make_unique<SettingsDialog>(
            reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_window.get(), GWLP_HINSTANCE)),
            m_window.get(), *m_controller, [this] { followTrayIconSetting(); });
    }
    SetForegroundWindow(m_settings->handle());
}

bool TFormMain::takeDialogMessage(MSG &message)
{
    if (m_settings && !m_settings->closed() && IsDialogMessageW(m_settings->handle(), &message))
        return true;
    return IsDialogMessageW(m_window.get(), &message) != 0;
}

void TFormMain::showInFront()
{
    ShowWindow(m_window.get(), SW_SHOW);
    SetForegroundWindow(m_window.get());
}

void TFormMain::followTrayIconSetting()
{
    if (!m_controller->programSwitchOn("TrayIcon")) {
        m_trayIcon.reset();
        return;
    }
    if (m_trayIcon)
        return;
    const auto instance =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_window.get(), GWLP_HINSTANCE));
    m_trayIcon.emplace(m_window.get(), kTrayMessage, LoadIconW(instance, MAKEINTRESOURCEW(1)));
    m_trayIcon->setTooltip(trayTooltip(m_caption, kTooltipLength));
}

void TFormMain::showCaption(const std::string &caption)
{
    m_caption = caption;
    if (m_trayIcon)
        m_trayIcon->setTooltip(trayTooltip(caption, kTooltipLength));
}

void TFormMain::showTrayMenu()
{
    const std::vector<TrayMenuItem> items = trayMenuItems(
        {m_caption, IsWindowVisible(m_window.get()) != FALSE, m_controller->polling()});
    const std::unique_ptr<HMENU__, MenuDestroyer> menu(CreatePopupMenu());
    for (size_t i = 0; i < items.size(); ++i) {
        const std::wstring text(items[i].text.begin(), items[i].text.end());
        if (items[i].separator)
            AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu.get(), MF_STRING | (items[i].enabled ? 0 : MF_GRAYED), i + 1,
                        text.c_str());
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    // In front, or the menu would not close when the user clicks elsewhere; the message after
    // it lets the menu close at once when chosen from the keyboard.
    SetForegroundWindow(m_window.get());
    const UINT chosen =
        UINT(TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, cursor.x,
                            cursor.y, 0, m_window.get(), nullptr));
    PostMessageW(m_window.get(), WM_NULL, 0, 0);
    if (chosen > 0 && chosen <= items.size())
        trayCommand(items[chosen - 1].command);
}

void TFormMain::trayCommand(TrayCommand command)
{
    switch (command) {
    case TrayCommand::ShowHide:
        if (IsWindowVisible(m_window.get()))
            ShowWindow(m_window.get(), SW_HIDE);
        else
            showInFront();
        break;
    case TrayCommand::StartStop:
        m_controller->ButtonStartStopClick();
        break;
    case TrayCommand::Settings:
        showSettings();
        break;
    case TrayCommand::Quit:
        // As closing the window: the loop ends, and the settings are saved on the way out.
        PostMessageW(m_window.get(), WM_CLOSE, 0, 0);
        break;
    case TrayCommand::None:
        break;
    }
}

void TFormMain::ButtonHideClick()
{
    ShowWindow(m_window.get(), SW_HIDE);
}

void TFormMain::ButtonAboutClick()
{
    MessageBoxW(m_window.get(), toWide(aboutText(userGuide())).c_str(), L"About Quillcast",
                MB_OK | MB_ICONINFORMATION);
}

std::string TFormMain::hostText() const
{
    return controlText(EditHost);
}

std::string TFormMain::portText() const
{
    return controlText(EditPort);
}

void TFormMain::setHostText(const std::string &text)
{
    setControlText(EditHost, text);
}

void TFormMain::setPortText(const std::string &text)
{
    setControlText(EditPort, text);
}

void TFormMain::showPolling(bool polling)
{
    EnableWindow(control(EditHost), !polling);
    EnableWindow(control(EditPort), !polling);
    SetWindowTextW(control(ButtonStartStop), polling ? L"Stop" : L"Start");
}

void TFormMain::postPollerNews()
{
    PostMessageW(m_window.get(), kPollerNews, 0, 0);
}

void TFormMain::showError(std::string_view message)
{
    showErrorBox(message);
}
