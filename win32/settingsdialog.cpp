#include "win32/settingsdialog.h"

#include "common/nowplayingformat.h"
#include "win32/errorbox.h"
#include "win32/windowclass.h"
#include "win32/wintext.h"

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kWidth = 480; // the client area's, at 96 dots per inch
constexpr int kMargin = 12;
constexpr int kFieldLeft = 130;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

std::wstring wide(std::string_view text)
{
    return toWide(text);
}

bool copyToClipboard(HWND owner, const std::wstring &text)
{
    if (!OpenClipboard(owner))
        return false;
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool copied = false;
    if (memory != nullptr) {
        std::memcpy(GlobalLock(memory), text.c_str(), bytes);
        GlobalUnlock(memory);
        copied = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!copied)
            GlobalFree(memory);
    }
    CloseClipboard();
    return copied;
}

} // namespace

TFormSettings::TFormSettings(HINSTANCE instance, HWND owner, Controller &controller,
                             std::function<void()> applied)
    : m_controller(controller), m_applied(std::move(applied))
{
    static const ATOM windowClass =
        registerWindowClass(instance, &TFormSettings::windowProcedure, kWindowClass);
    if (windowClass == 0)
        throw std::runtime_error("Cannot register the settings window's class");
    CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME, kWindowClass, kTitle, kStyle,
                    CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, owner, nullptr, instance, this);
    if (m_window == nullptr)
        throw std::runtime_error("Cannot create the settings window");
    m_dpi = int(GetDpiForWindow(m_window));
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, UINT(m_dpi));
    m_font = CreateFontIndirectW(&metrics.lfMessageFont);
    build();
    RECT frame{0, 0, MulDiv(kWidth, m_dpi, 96), MulDiv(m_top + kMargin, m_dpi, 96)};
    AdjustWindowRectExForDpi(&frame, kStyle, FALSE, WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME,
                             UINT(m_dpi));
    SetWindowPos(m_window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(m_window, SW_SHOWNORMAL);
}

TFormSettings::~TFormSettings()
{
    if (m_window != nullptr)
        DestroyWindow(m_window);
    if (m_font != nullptr)
        DeleteObject(m_font);
}

LRESULT CALLBACK TFormSettings::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *form =
            static_cast<TFormSettings *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        form->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto *form = reinterpret_cast<TFormSettings *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->m_window = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return form->handleMessage(message, wParam, lParam);
}

LRESULT TFormSettings::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == IDOK && HIWORD(wParam) == BN_CLICKED) {
            runHandler([this] { ok(); });
            return 0;
        }
        if (id == IDCANCEL) {
            close();
            return 0;
        }
        const auto command = m_commands.find(id);
        if (command == m_commands.end())
            break;
        const std::string &what = command->second;
        if (HIWORD(wParam) == EN_CHANGE) {
            updateOverlayPage();
            updatePreview();
        } else if (HIWORD(wParam) == BN_CLICKED) {
            runHandler([this, what] {
                if (what == "copy")
                    copyToClipboard(m_window, wide(windowText(m_overlayPage)));
                else if (what == "open" || what == "portal") {
                    const std::wstring page =
                        what == "open" ? wide(windowText(m_overlayPage)) : wide(kDiscordPortal);
                    ShellExecuteW(m_window, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
                } else if (what.starts_with("browse:"))
                    browse(m_fields.at(what.substr(7)).edit);
                else if (m_fields.contains(what))
                    followSwitch(what);
            });
        }
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        for (const auto &[name, field] : m_fields) {
            if (reinterpret_cast<HWND>(lParam) == field.fault ||
                reinterpret_cast<HWND>(lParam) == m_loginFault) {
                const HDC context = reinterpret_cast<HDC>(wParam);
                SetTextColor(context, RGB(0xb0, 0x00, 0x20));
                SetBkColor(context, GetSysColor(COLOR_BTNFACE));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            }
        }
        break;
    case WM_CLOSE:
        close();
        return 0;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

HWND TFormSettings::add(const wchar_t *windowClass, const std::wstring &text, DWORD style, int left,
                        int width, int height, DWORD exStyle)
{
    const auto scaled = [this](int pixels) { return MulDiv(pixels, m_dpi, 96); };
    const HWND child = CreateWindowExW(
        exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, scaled(left),
        scaled(m_top), scaled(width), scaled(height), m_window,
        reinterpret_cast<HMENU>(INT_PTR(m_nextId++)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_window, GWLP_HINSTANCE)), nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
    return child;
}

void TFormSettings::build()
{
    const SettingValues &commandLine = m_controller.commandLineSettings();
    const SettingValues values = effectiveSettings(m_controller.storedSettings(), commandLine);
    const int fieldWidth = kWidth - kFieldLeft - kMargin;
    const auto line = [this](int height = 23) { m_top += height + 4; };
    const auto commandOf = [this](HWND control, std::string what) {
        m_commands.emplace(GetDlgCtrlID(control), std::move(what));
    };
    m_top = kMargin;
    for (const Setting &group : settingsTable()) {
        if (group.kind != SettingKind::Switch)
            continue;
        Field toggle;
        toggle.fromCommandLine = commandLine.contains(group.name);
        toggle.toggle = add(L"BUTTON", wide(group.label), BS_AUTOCHECKBOX | WS_TABSTOP, kMargin,
                            kWidth - 2 * kMargin);
        SendMessageW(toggle.toggle, BM_SETCHECK,
                     values.at(std::string(group.name)) == "true" ? BST_CHECKED : BST_UNCHECKED, 0);
        EnableWindow(toggle.toggle, !toggle.fromCommandLine);
        commandOf(toggle.toggle, std::string(group.name));
        line();
        toggle.fault = add(L"STATIC", L"", SS_LEFT, kMargin + 12, kWidth - 2 * kMargin - 12, 18);
        m_top += 18;
        m_fields.emplace(group.name, toggle);

        for (const Setting &setting : settingsTable()) {
            if (setting.group != group.name || setting.kind == SettingKind::Switch)
                continue;
            Field field;
            field.fromCommandLine = commandLine.contains(setting.name);
            const std::string text = values.at(std::string(setting.name));
            add(L"STATIC", wide(std::string(setting.label) + ":"), SS_LEFT, kMargin + 12,
                kFieldLeft - kMargin - 16, 20);
            switch (setting.kind) {
            case SettingKind::Address: {
                const auto [address, port] = splitOverlayAddress(text);
                field.edit = add(L"EDIT", wide(address), ES_AUTOHSCROLL | WS_TABSTOP, kFieldLeft,
                                 fieldWidth - 110, 23, WS_EX_CLIENTEDGE);
                add(L"STATIC", L"Port:", SS_RIGHT, kWidth - kMargin - 106, 40, 20);
                field.port = add(L"EDIT", wide(port), ES_AUTOHSCROLL | WS_TABSTOP,
                                 kWidth - kMargin - 60, 60, 23, WS_EX_CLIENTEDGE);
                commandOf(field.edit, "page");
                commandOf(field.port, "page");
                line();
                add(L"STATIC", L"Page:", SS_LEFT, kMargin + 12, kFieldLeft - kMargin - 16, 20);
                m_overlayPage = add(L"STATIC", L"", SS_LEFT, kFieldLeft, fieldWidth - 150, 20);
                commandOf(add(L"BUTTON", L"Copy", BS_PUSHBUTTON | WS_TABSTOP,
                              kWidth - kMargin - 144, 70, 25),
                          "copy");
                commandOf(add(L"BUTTON", L"Open", BS_PUSHBUTTON | WS_TABSTOP, kWidth - kMargin - 70,
                              70, 25),
                          "open");
                line(25);
                add(L"STATIC", wide(kOverlayHint), SS_LEFT, kMargin + 12, kWidth - 2 * kMargin - 12,
                    20);
                break;
            }
            case SettingKind::Path:
                field.edit = add(L"EDIT", wide(text), ES_AUTOHSCROLL | WS_TABSTOP, kFieldLeft,
                                 fieldWidth - 84, 23, WS_EX_CLIENTEDGE);
                field.browse = add(L"BUTTON", L"Browse\u2026", BS_PUSHBUTTON | WS_TABSTOP,
                                   kWidth - kMargin - 78, 78, 25);
                commandOf(field.browse, "browse:" + std::string(setting.name));
                break;
            case SettingKind::Template:
                field.edit = add(L"EDIT", wide(text), ES_AUTOHSCROLL | WS_TABSTOP, kFieldLeft,
                                 fieldWidth, 23, WS_EX_CLIENTEDGE);
                commandOf(field.edit, "preview");
                line();
                add(L"STATIC", L"Placeholders: " + wide(NowPlayingFormat::kPlaceholders), SS_LEFT,
                    kMargin + 12, kWidth - 2 * kMargin - 12, 20);
                line(20);
                add(L"STATIC", L"Preview:", SS_LEFT, kMargin + 12, kFieldLeft - kMargin - 16, 20);
                m_preview = add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kFieldLeft, fieldWidth, 20);
                break;
            case SettingKind::Digits:
                field.edit = add(L"EDIT", wide(text), ES_AUTOHSCROLL | WS_TABSTOP, kFieldLeft,
                                 fieldWidth, 23, WS_EX_CLIENTEDGE);
                line();
                add(L"STATIC", wide(kDiscordHint), SS_LEFT, kMargin + 12,
                    kWidth - 2 * kMargin - 140, 34);
                commandOf(add(L"BUTTON", L"Developer portal", BS_PUSHBUTTON | WS_TABSTOP,
                              kWidth - kMargin - 120, 120, 25),
                          "portal");
                line(14);
                break;
            case SettingKind::Choice: {
                // Empty is the rule of each kind; a value the list lacks (edited by hand) is
                // shown too.
                field.choice = add(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                                   kFieldLeft, fieldWidth, 120);
                std::vector<std::string> words{""};
                for (std::string_view rest = setting.choices; !rest.empty();) {
                    const size_t bar = rest.find('|');
                    words.emplace_back(rest.substr(0, bar));
                    rest = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
                }
                if (std::find(words.begin(), words.end(), text) == words.end())
                    words.push_back(text);
                for (const std::string &word : words) {
                    const std::wstring shown = wide(word.empty() ? kEmptyChoice : word);
                    const LRESULT index =
                        SendMessageW(field.choice, CB_ADDSTRING, 0, LPARAM(shown.c_str()));
                    if (word == text)
                        SendMessageW(field.choice, CB_SETCURSEL, WPARAM(index), 0);
                }
                break;
            }
            case SettingKind::Switch:
            case SettingKind::Program:
                field.edit = add(L"EDIT", wide(text), ES_AUTOHSCROLL | WS_TABSTOP, kFieldLeft,
                                 fieldWidth, 23, WS_EX_CLIENTEDGE);
                break;
            }
            line();
            if (field.fromCommandLine) {
                add(L"STATIC", L"(" + wide(setting.label) + L": " + wide(kCommandLineNote) + L")",
                    SS_LEFT, kMargin + 12, kWidth - 2 * kMargin - 12, 20);
                line(20);
            }
            field.fault = add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kMargin + 12,
                              kWidth - 2 * kMargin - 12, 18);
            m_top += 18;
            m_fields.emplace(setting.name, field);
        }
        m_top += 8;
    }
    // The program's own switches, below the outputs.
    for (const Setting &setting : settingsTable()) {
        if (setting.kind != SettingKind::Program)
            continue;
        Field toggle;
        toggle.toggle = add(L"BUTTON", wide(setting.label), BS_AUTOCHECKBOX | WS_TABSTOP, kMargin,
                            kWidth - 2 * kMargin);
        SendMessageW(toggle.toggle, BM_SETCHECK,
                     values.at(std::string(setting.name)) == "true" ? BST_CHECKED : BST_UNCHECKED,
                     0);
        line();
        toggle.fault = add(L"STATIC", L"", SS_LEFT, kMargin + 12, kWidth - 2 * kMargin - 12, 18);
        m_top += 18;
        m_fields.emplace(setting.name, toggle);
    }
    // Not a stored setting: the box shows the entry that is there, whoever wrote it.
    m_loginEntry = m_startAtLogin->entry();
    m_startAtLoginBox = add(L"BUTTON", L"Start at login", BS_AUTOCHECKBOX | WS_TABSTOP, kMargin,
                            kWidth - 2 * kMargin);
    SendMessageW(m_startAtLoginBox, BM_SETCHECK, m_loginEntry ? BST_CHECKED : BST_UNCHECKED, 0);
    line();
    m_loginNote = add(L"STATIC", wide(startAtLoginNote(m_loginEntry)), SS_LEFT | SS_NOPREFIX,
                      kMargin + 12, kWidth - 2 * kMargin - 12, 20);
    line(20);
    m_loginFault =
        add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kMargin + 12, kWidth - 2 * kMargin - 12, 18);
    m_top += 18 + 8;
    const HWND okButton =
        add(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, kWidth - kMargin - 160, 75, 25);
    SetWindowLongPtrW(okButton, GWLP_ID, IDOK);
    const HWND cancel =
        add(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, kWidth - kMargin - 75, 75, 25);
    SetWindowLongPtrW(cancel, GWLP_ID, IDCANCEL);
    line(25);
    for (const auto &[name, field] : m_fields) {
        if (field.toggle)
            followSwitch(name);
    }
    updateOverlayPage();
    updatePreview();
}

// Fields keep their values while their output is off, greyed.
void TFormSettings::followSwitch(const std::string &group)
{
    const bool on = SendMessageW(m_fields.at(group).toggle, BM_GETCHECK, 0, 0) == BST_CHECKED;
    for (const auto &[name, field] : m_fields) {
        if (field.toggle || findSetting(name)->group != group)
            continue;
        for (HWND control : {field.edit, field.port, field.browse, field.choice}) {
            if (control != nullptr)
                EnableWindow(control, on && !field.fromCommandLine);
        }
    }
}

std::string TFormSettings::textOf(const Setting &setting) const
{
    const Field &field = m_fields.at(std::string(setting.name));
    if (field.toggle)
        return SendMessageW(field.toggle, BM_GETCHECK, 0, 0) == BST_CHECKED ? "true" : "false";
    if (field.port)
        return joinOverlayAddress(windowText(field.edit), windowText(field.port));
    if (field.choice) {
        const LRESULT chosen = SendMessageW(field.choice, CB_GETCURSEL, 0, 0);
        std::wstring word(
            size_t(SendMessageW(field.choice, CB_GETLBTEXTLEN, WPARAM(chosen), 0)) + 1, L'\0');
        word.resize(
            size_t(SendMessageW(field.choice, CB_GETLBTEXT, WPARAM(chosen), LPARAM(word.data()))));
        // The first is the empty choice.
        return chosen == CB_ERR || chosen == 0 ? std::string() : toUtf8(word);
    }
    return windowText(field.edit);
}

// What OK would store: the fields, but for those the command line set, which keep what is
// stored.
SettingValues TFormSettings::typed() const
{
    SettingValues values = m_controller.storedSettings();
    for (const Setting &setting : settingsTable()) {
        if (!m_fields.at(std::string(setting.name)).fromCommandLine)
            values.insert_or_assign(std::string(setting.name), textOf(setting));
    }
    return values;
}

void TFormSettings::showFault(const std::string &name, const std::string &why)
{
    SetWindowTextW(m_fields.at(name).fault, wide(why).c_str());
}

void TFormSettings::updateOverlayPage()
{
    if (m_overlayPage != nullptr)
        SetWindowTextW(m_overlayPage,
                       wide(overlayPage(textOf(*findSetting("OverlayAddress")))).c_str());
}

void TFormSettings::updatePreview()
{
    if (m_preview == nullptr)
        return;
    auto format = NowPlayingFormat::read(windowText(m_fields.at("NowPlayingFormat").edit));
    const std::string shown =
        std::holds_alternative<NowPlayingFormat>(format)
            ? std::get<NowPlayingFormat>(format).render(m_controller.published())
            : std::get<std::string>(format);
    SetWindowTextW(m_preview, wide(shown).c_str());
}

void TFormSettings::browse(HWND edit)
{
    std::wstring file = wide(windowText(edit));
    file.resize(MAX_PATH * 4, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_window;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = DWORD(file.size());
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (GetSaveFileNameW(&dialog))
        SetWindowTextW(edit, file.c_str());
}

void TFormSettings::ok()
{
    for (const auto &[name, field] : m_fields)
        showFault(name, {});
    const SettingValues values = typed();
    const auto faults = windowFaults(values, m_controller.commandLineSettings());
    for (const auto &[name, why] : faults)
        showFault(name, why);
    if (!faults.empty())
        return;
    const Controller::Applied applied = m_controller.applySettings(values);
    if (!applied.kept) {
        MessageBoxW(m_window,
                    (L"The settings are applied, but they could not be kept for the next start: " +
                     wide(applied.storeFault))
                        .c_str(),
                    kTitle, MB_OK | MB_ICONWARNING);
    }
    for (const auto &[group, why] : applied.failures)
        showFault(group, why);
    m_applied();
    const std::optional<std::string> loginFault = followStartAtLogin();
    if (applied.failures.empty() && !loginFault)
        close();
}

std::optional<std::string> TFormSettings::followStartAtLogin()
{
    const bool wanted = SendMessageW(m_startAtLoginBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
    std::optional<std::string> fault;
    if (wanted != m_loginEntry.has_value())
        fault = wanted ? m_startAtLogin->add() : m_startAtLogin->remove();
    m_loginEntry = m_startAtLogin->entry();
    SetWindowTextW(m_loginNote, wide(startAtLoginNote(m_loginEntry)).c_str());
    SetWindowTextW(m_loginFault, wide(fault.value_or("")).c_str());
    return fault;
}

void TFormSettings::close()
{
    DestroyWindow(m_window);
}
