#include "win32/settingsdialog.h"

#include "win32/errorbox.h"
#include "win32/windowclass.h"
#include "win32/wintext.h"

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// At 96 dots per inch.
constexpr int kWidth = 480; // the client area's
constexpr int kMargin = 12;
constexpr int kInset = 12; // the fields within their frame
constexpr int kGap = 4;    // between lines
constexpr int kEditHeight = 23;
constexpr int kButtonHeight = 25;
constexpr int kButtonWidth = 75;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;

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

bool isChecked(HWND box)
{
    return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

} // namespace

SettingsDialog::SettingsDialog(HINSTANCE instance, HWND owner, Controller &controller,
                               std::function<void()> applied)
    : m_form(SettingsForm::of(controller)), m_applied(std::move(applied))
{
    static const ATOM windowClass =
        registerWindowClass(instance, &SettingsDialog::windowProcedure, kWindowClass);
    if (windowClass == 0)
        throw std::runtime_error("Cannot register the settings window's class");
    CreateWindowExW(kExStyle, kWindowClass, wide(kSettingsTitle).c_str(), kStyle, CW_USEDEFAULT,
                    CW_USEDEFAULT, 100, 100, owner, nullptr, instance, this);
    if (m_window == nullptr)
        throw std::runtime_error("Cannot create the settings window");
    m_dpi = int(GetDpiForWindow(m_window));
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, UINT(m_dpi));
    m_font = CreateFontIndirectW(&metrics.lfMessageFont);
    build();
    showForm();
    ShowWindow(m_window, SW_SHOWNORMAL);
}

SettingsDialog::~SettingsDialog()
{
    if (m_window != nullptr)
        DestroyWindow(m_window);
    if (m_font != nullptr)
        DeleteObject(m_font);
}

LRESULT CALLBACK SettingsDialog::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *dialog = static_cast<SettingsDialog *>(
            reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        dialog->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dialog));
    }
    auto *dialog = reinterpret_cast<SettingsDialog *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (dialog == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        dialog->m_window = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return dialog->handleMessage(message, wParam, lParam);
}

LRESULT SettingsDialog::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const WORD notification = HIWORD(wParam);
        if (id == IDOK && notification == BN_CLICKED) {
            runHandler([this] { ok(); });
            return 0;
        }
        if (id == IDCANCEL) {
            close();
            return 0;
        }
        if (const auto button = m_buttons.find(id);
            button != m_buttons.end() && notification == BN_CLICKED) {
            runHandler(button->second);
            return 0;
        }
        if (notification == EN_CHANGE || notification == BN_CLICKED ||
            notification == CBN_SELCHANGE) {
            runHandler([this] {
                readControls();
                showForm();
            });
        }
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        if (m_faultLines.contains(reinterpret_cast<HWND>(lParam))) {
            const HDC context = reinterpret_cast<HDC>(wParam);
            SetTextColor(context, RGB(kFaultColour.red, kFaultColour.green, kFaultColour.blue));
            SetBkColor(context, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case WM_CLOSE:
        close();
        return 0;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

SIZE SettingsDialog::textSize(const std::wstring &text, int width) const
{
    const HDC context = GetDC(m_window);
    const HGDIOBJ before = SelectObject(context, m_font);
    RECT needed{0, 0, width, 0};
    DrawTextW(context, text.empty() ? L" " : text.c_str(), -1, &needed,
              DT_CALCRECT | DT_NOPREFIX | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(context, before);
    ReleaseDC(m_window, context);
    return {needed.right - needed.left, needed.bottom - needed.top};
}

HWND SettingsDialog::add(const wchar_t *windowClass, const std::wstring &text, DWORD style,
                         DWORD exStyle)
{
    const HWND child = CreateWindowExW(
        exStyle, windowClass, text.c_str(), WS_CHILD | style, 0, 0, 0, 0, m_window,
        reinterpret_cast<HMENU>(INT_PTR(m_nextId++)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_window, GWLP_HINSTANCE)), nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
    return child;
}

HWND SettingsDialog::addButton(const std::wstring &text, std::function<void()> pressed)
{
    const HWND button = add(L"BUTTON", text, BS_PUSHBUTTON | WS_TABSTOP);
    m_buttons.emplace(GetDlgCtrlID(button), std::move(pressed));
    return button;
}

void SettingsDialog::addLine(std::vector<Placed> controls, bool hiddenWhenEmpty)
{
    m_lines.push_back({std::move(controls), hiddenWhenEmpty});
}

void SettingsDialog::build()
{
    m_innerLeft = scaled(kMargin + kInset);
    m_innerRight = scaled(kWidth - kMargin - kInset);
    // The labels' column fits the longest label of at most half the frame's inside; a longer
    // one, such as a sentence that tells what a choice sends, has a line of its own.
    int labels = 0;
    for (const Setting &setting : settingsTable()) {
        for (std::string_view label : {setting.label, setting.shows.label}) {
            // A box carries its label itself.
            if (!label.empty() && setting.kind != FieldKind::Switch &&
                setting.kind != FieldKind::ProgramSwitch && setting.kind != FieldKind::Check)
                labels = std::max(labels, int(textSize(wide(label) + L":").cx));
        }
    }
    m_fieldLeft = m_innerLeft + labels + scaled(8);
    for (const SettingsForm::Group &group : SettingsForm::outputGroups())
        addGroup(group);
    addProgramGroup();
    const int buttonWidth =
        std::max(scaled(kButtonWidth), int(textSize(L"Cancel").cx) + scaled(16));
    const HWND okButton = add(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP);
    SetWindowLongPtrW(okButton, GWLP_ID, IDOK);
    const HWND cancel = add(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP);
    SetWindowLongPtrW(cancel, GWLP_ID, IDCANCEL);
    const int right = scaled(kWidth - kMargin);
    addLine({{okButton, right - 2 * buttonWidth - scaled(6), buttonWidth, scaled(kButtonHeight)},
             {cancel, right - buttonWidth, buttonWidth, scaled(kButtonHeight)}});
    // Frames go below everything and leave out what lies on them, their titles among it.
    for (const Frame &frame : m_frames)
        SetWindowPos(frame.frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void SettingsDialog::addGroup(const SettingsForm::Group &group)
{
    const Setting &toggle = *group.toggle;
    Controls controls;
    const HWND frame = add(L"BUTTON", L"", BS_GROUPBOX | WS_CLIPSIBLINGS);
    const std::wstring title = wide(toggle.label);
    controls.toggle = add(L"BUTTON", title, BS_AUTOCHECKBOX | WS_TABSTOP);
    SendMessageW(controls.toggle, BM_SETCHECK,
                 m_form->checked(toggle.name) ? BST_CHECKED : BST_UNCHECKED, 0);
    const size_t first = m_lines.size();
    addLine({{controls.toggle, scaled(kMargin + 8),
              int(textSize(title).cx) + GetSystemMetricsForDpi(SM_CXMENUCHECK, UINT(m_dpi)) +
                  scaled(10),
              scaled(20)}});
    controls.fault = add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX);
    m_faultLines.insert(controls.fault);
    addLine({{controls.fault, m_innerLeft, m_innerRight - m_innerLeft, 0}}, true);
    m_controls.emplace(toggle.name, controls);
    for (const Setting *field : group.fields)
        addField(*field);
    m_frames.push_back({frame, first, m_lines.size() - 1, false});
}

void SettingsDialog::addField(const Setting &setting)
{
    const std::string_view name = setting.name;
    Controls controls;
    const int labelWidth = m_fieldLeft - m_innerLeft - scaled(4);
    const int fieldWidth = m_innerRight - m_fieldLeft;
    const auto label = [this](std::string_view text) {
        return add(L"STATIC", wide(text) + L":", SS_LEFT | SS_NOPREFIX);
    };
    const auto edit = [this](const std::string &text) {
        return add(L"EDIT", wide(text), ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
    };
    // The label first: the field follows it, as the tab order goes. A box has its own.
    std::vector<Placed> line;
    if (setting.kind != FieldKind::Check)
        line.push_back({label(setting.label), m_innerLeft, labelWidth, 0});
    switch (setting.kind) {
    case FieldKind::Check: {
        // Words wider than the column wrap onto the lines they need.
        controls.toggle =
            add(L"BUTTON", wide(setting.label), BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP);
        SendMessageW(controls.toggle, BM_SETCHECK,
                     m_form->checked(name) ? BST_CHECKED : BST_UNCHECKED, 0);
        // Beside the box's square and the gap after it.
        const int words = int(textSize(wide(setting.label), fieldWidth - scaled(24)).cy);
        line.push_back(
            {controls.toggle, m_fieldLeft, fieldWidth, std::max(scaled(20), words + scaled(6))});
        break;
    }
    case FieldKind::Address: {
        controls.edit = edit(m_form->text(name));
        const HWND portLabel = label("Port");
        controls.port = edit(m_form->port(name));
        const int portWidth = scaled(60);
        const int portLabelWidth = int(textSize(L"Port:").cx) + scaled(2);
        line.push_back({controls.edit, m_fieldLeft,
                        fieldWidth - portWidth - portLabelWidth - scaled(12), scaled(kEditHeight)});
        line.push_back(
            {portLabel, m_innerRight - portWidth - portLabelWidth - scaled(4), portLabelWidth, 0});
        line.push_back({controls.port, m_innerRight - portWidth, portWidth, scaled(kEditHeight)});
        break;
    }
    case FieldKind::Path: {
        controls.edit = edit(m_form->text(name));
        const HWND fieldEdit = controls.edit;
        controls.browse = addButton(L"Browse\u2026", [this, fieldEdit] { browse(fieldEdit); });
        const int browseWidth =
            std::max(scaled(78), int(textSize(L"Browse\u2026").cx) + scaled(16));
        line.push_back({controls.edit, m_fieldLeft, fieldWidth - browseWidth - scaled(6),
                        scaled(kEditHeight)});
        line.push_back(
            {controls.browse, m_innerRight - browseWidth, browseWidth, scaled(kButtonHeight)});
        break;
    }
    case FieldKind::Choice: {
        controls.choice = add(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
        for (const SettingsForm::Choice &choice : m_form->choices(name)) {
            const LRESULT index =
                SendMessageW(controls.choice, CB_ADDSTRING, 0, LPARAM(wide(choice.shown).c_str()));
            if (choice.value == m_form->text(name))
                SendMessageW(controls.choice, CB_SETCURSEL, WPARAM(index), 0);
        }
        line.push_back(
            {controls.choice, m_fieldLeft, fieldWidth, scaled(kEditHeight), scaled(100)});
        break;
    }
    case FieldKind::Text:
    case FieldKind::Switch:
    case FieldKind::ProgramSwitch:
        controls.edit = edit(m_form->text(name));
        line.push_back({controls.edit, m_fieldLeft, fieldWidth, scaled(kEditHeight)});
        break;
    }
    addLine(std::move(line));
    if (!setting.shows.label.empty()) {
        const HWND shownLabel = label(setting.shows.label);
        controls.shown = add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX);
        std::vector<Placed> shownLine{{shownLabel, m_innerLeft, labelWidth, 0}};
        int shownRight = m_innerRight;
        if (setting.shows.copyAndOpen) {
            const HWND shown = controls.shown;
            const HWND copy = addButton(
                L"Copy", [this, shown] { copyToClipboard(m_window, wide(windowText(shown))); });
            const HWND open = addButton(L"Open", [this, shown] {
                ShellExecuteW(m_window, L"open", wide(windowText(shown)).c_str(), nullptr, nullptr,
                              SW_SHOWNORMAL);
            });
            const int buttonWidth = scaled(70);
            shownRight -= 2 * buttonWidth + scaled(12);
            shownLine.push_back({copy, m_innerRight - 2 * buttonWidth - scaled(4), buttonWidth,
                                 scaled(kButtonHeight)});
            shownLine.push_back(
                {open, m_innerRight - buttonWidth, buttonWidth, scaled(kButtonHeight)});
        }
        shownLine.insert(shownLine.begin() + 1,
                         {controls.shown, m_fieldLeft, shownRight - m_fieldLeft, 0});
        addLine(std::move(shownLine));
    }
    if (!setting.hint.empty()) {
        const HWND hint = add(L"STATIC", wide(setting.hint), SS_LEFT | SS_NOPREFIX);
        std::vector<Placed> hintLine;
        int hintRight = m_innerRight;
        if (!setting.link.name.empty()) {
            const std::wstring address = wide(setting.link.address);
            const std::wstring linkName = wide(setting.link.name);
            const HWND link = addButton(linkName, [this, address] {
                ShellExecuteW(m_window, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            });
            const int linkWidth = int(textSize(linkName).cx) + scaled(16);
            hintRight -= linkWidth + scaled(8);
            hintLine.push_back({link, m_innerRight - linkWidth, linkWidth, scaled(kButtonHeight)});
        }
        hintLine.insert(hintLine.begin(), {hint, m_innerLeft, hintRight - m_innerLeft, 0});
        addLine(std::move(hintLine));
    }
    if (const std::string note = m_form->commandLineNote(name); !note.empty()) {
        addLine({{add(L"STATIC", wide(note), SS_LEFT | SS_NOPREFIX), m_innerLeft,
                  m_innerRight - m_innerLeft, 0}});
    }
    controls.fault = add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX);
    m_faultLines.insert(controls.fault);
    addLine({{controls.fault, m_innerLeft, m_innerRight - m_innerLeft, 0}}, true);
    m_controls.emplace(name, controls);
}

// The program's own switches, below the outputs.
void SettingsDialog::addProgramGroup()
{
    const HWND frame = add(L"BUTTON", wide(kProductName), BS_GROUPBOX | WS_CLIPSIBLINGS);
    const size_t first = m_lines.size();
    const int width = m_innerRight - m_innerLeft;
    for (const Setting *setting : SettingsForm::programSwitches()) {
        Controls controls;
        controls.toggle = add(L"BUTTON", wide(setting->label), BS_AUTOCHECKBOX | WS_TABSTOP);
        SendMessageW(controls.toggle, BM_SETCHECK,
                     m_form->checked(setting->name) ? BST_CHECKED : BST_UNCHECKED, 0);
        addLine({{controls.toggle, m_innerLeft, width, scaled(20)}});
        controls.fault = add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX);
        m_faultLines.insert(controls.fault);
        addLine({{controls.fault, m_innerLeft, width, 0}}, true);
        m_controls.emplace(setting->name, controls);
    }
    m_startAtLogin = add(L"BUTTON", L"Start at login", BS_AUTOCHECKBOX | WS_TABSTOP);
    SendMessageW(m_startAtLogin, BM_SETCHECK, m_form->startAtLogin() ? BST_CHECKED : BST_UNCHECKED,
                 0);
    addLine({{m_startAtLogin, m_innerLeft, width, scaled(20)}});
    m_loginNote = add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX);
    addLine({{m_loginNote, m_innerLeft, width, 0}});
    m_loginFault = add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX);
    m_faultLines.insert(m_loginFault);
    addLine({{m_loginFault, m_innerLeft, width, 0}}, true);
    m_frames.push_back({frame, first, m_lines.size() - 1, true});
}

void SettingsDialog::layOut()
{
    const int titleHeight = int(textSize(L"Quillcast").cy);
    int top = scaled(kMargin);
    for (size_t index = 0; index < m_lines.size(); ++index) {
        const Line &line = m_lines[index];
        const auto frame =
            std::find_if(m_frames.begin(), m_frames.end(),
                         [index](const Frame &frame) { return frame.first == index; });
        if (frame != m_frames.end() && frame->ownTitle) {
            SetWindowPos(frame->frame, nullptr, scaled(kMargin), top, scaled(kWidth - 2 * kMargin),
                         0, SWP_NOZORDER | SWP_NOACTIVATE);
            top += titleHeight + scaled(kGap);
        }
        const bool empty =
            line.hiddenWhenEmpty &&
            std::all_of(line.controls.begin(), line.controls.end(), [](const Placed &placed) {
                return GetWindowTextLengthW(placed.control) == 0;
            });
        int height = 0;
        std::vector<int> heights;
        for (const Placed &placed : line.controls) {
            int needed = placed.height > 0
                             ? placed.height
                             : int(textSize(wide(windowText(placed.control)), placed.width).cy);
            if (placed.dropDown > 0) {
                // Closed, a choice box is as tall as its font makes it.
                SetWindowPos(placed.control, nullptr, 0, 0, placed.width,
                             placed.height + placed.dropDown,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                RECT closed;
                GetWindowRect(placed.control, &closed);
                needed = closed.bottom - closed.top;
            }
            heights.push_back(needed);
            height = std::max(height, needed);
        }
        for (size_t i = 0; i < line.controls.size(); ++i) {
            const Placed &placed = line.controls[i];
            SetWindowPos(placed.control, nullptr, placed.left, top + (height - heights[i]) / 2,
                         placed.width,
                         (placed.dropDown > 0 ? placed.height : heights[i]) + placed.dropDown,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            ShowWindow(placed.control, empty ? SW_HIDE : SW_SHOWNA);
        }
        if (frame != m_frames.end() && !frame->ownTitle) {
            // Its check box is its title, on the frame's top edge.
            SetWindowPos(frame->frame, nullptr, scaled(kMargin), top + height / 2,
                         scaled(kWidth - 2 * kMargin), 0, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (!empty)
            top += height + scaled(kGap);
        const auto ending =
            std::find_if(m_frames.begin(), m_frames.end(),
                         [index](const Frame &frame) { return frame.last == index; });
        if (ending != m_frames.end()) {
            top += scaled(4);
            RECT frameRect;
            GetWindowRect(ending->frame, &frameRect);
            MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT *>(&frameRect), 2);
            SetWindowPos(ending->frame, nullptr, 0, 0, frameRect.right - frameRect.left,
                         top - frameRect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            ShowWindow(ending->frame, SW_SHOWNA);
            top += scaled(8);
        }
    }
    RECT frame{0, 0, scaled(kWidth), top + scaled(kMargin) - scaled(kGap)};
    AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, UINT(m_dpi));
    SetWindowPos(m_window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SettingsDialog::readControls()
{
    for (const auto &[name, controls] : m_controls) {
        if (controls.toggle)
            m_form->setChecked(name, isChecked(controls.toggle));
        if (controls.edit)
            m_form->setText(name, windowText(controls.edit));
        if (controls.port)
            m_form->setPort(name, windowText(controls.port));
        if (controls.choice) {
            const LRESULT chosen = SendMessageW(controls.choice, CB_GETCURSEL, 0, 0);
            const std::vector<SettingsForm::Choice> choices = m_form->choices(name);
            if (chosen >= 0 && size_t(chosen) < choices.size())
                m_form->setText(name, choices[size_t(chosen)].value);
        }
    }
    m_form->setStartAtLogin(isChecked(m_startAtLogin));
}

void SettingsDialog::showForm()
{
    for (const auto &[name, controls] : m_controls) {
        for (HWND control :
             {controls.toggle, controls.edit, controls.port, controls.browse, controls.choice}) {
            if (control != nullptr)
                EnableWindow(control, m_form->editable(name));
        }
        if (controls.shown != nullptr)
            SetWindowTextW(controls.shown, wide(m_form->shown(name)).c_str());
        SetWindowTextW(controls.fault, wide(m_form->fault(name)).c_str());
    }
    SetWindowTextW(m_loginNote, wide(m_form->startAtLoginNote()).c_str());
    SetWindowTextW(m_loginFault, wide(m_form->startAtLoginFault()).c_str());
    layOut();
}

void SettingsDialog::browse(HWND edit)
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

void SettingsDialog::ok()
{
    readControls();
    const SettingsForm::Outcome outcome = m_form->ok();
    showForm();
    if (!outcome.storeFault.empty())
        MessageBoxW(m_window, wide(outcome.storeFault).c_str(), wide(kSettingsTitle).c_str(),
                    MB_OK | MB_ICONWARNING);
    if (outcome.applied)
        m_applied();
    if (outcome.close)
        close();
}

void SettingsDialog::close()
{
    DestroyWindow(m_window);
}
