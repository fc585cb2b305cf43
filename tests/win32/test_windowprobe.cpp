// The probe against windows that the test makes, as FindWindowA sees them.
#include "core/windowprobe.h"

#include <doctest.h>

#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Lets a unique_ptr own a window. HWND is a pointer to HWND__, so the smart pointer's get() yields
// an HWND directly.
struct WindowDestroyer
{
    // DestroyWindow works only on the thread that created the window, so a Window must not be
    // handed to another thread.
    void operator()(HWND window) const { DestroyWindow(window); }
};
using Window = std::unique_ptr<HWND__, WindowDestroyer>;

// A window of class `windowClass`, top-level unless `parent` is given, hidden unless `shown`.
Window makeWindow(const wchar_t *windowClass, const wchar_t *title, bool shown = false,
                  HWND parent = nullptr)
{
    WNDCLASSW registration{};
    registration.lpfnWndProc = DefWindowProcW;
    registration.hInstance = GetModuleHandleW(nullptr);
    registration.lpszClassName = windowClass;
    // Class names ignore letter case, so registering "xbmc" after "XBMC" fails too, and the window
    // is then made from the class already registered.
    RegisterClassW(&registration); // fails harmlessly when the class is already there
    const HWND window =
        CreateWindowExW(0, windowClass, title, parent ? WS_CHILD : WS_OVERLAPPEDWINDOW, 0, 0, 200,
                        100, parent, nullptr, registration.hInstance, nullptr);
    REQUIRE(window != nullptr);
    // Shown without being activated, so the test run doesn't take the focus.
    if (shown)
        ShowWindow(window, SW_SHOWNOACTIVATE);
    return Window(window);
}

// Makes a new probe for each call, so no answer can be left over from an earlier one.
MediaCenter probe()
{
    return createMediaCenterProbe()->runningMediaCenter();
}

} // namespace

namespace doctest {
// Gives doctest a name to print when a check on a MediaCenter fails. It has to stand before the
// first such check, which would otherwise instantiate the general template.
template <> struct StringMaker<MediaCenter>
{
    static String convert(MediaCenter center)
    {
        switch (center) {
        case MediaCenter::None:
            return "None";
        case MediaCenter::Xbmc:
            return "Xbmc";
        case MediaCenter::Kodi:
            return "Kodi";
        }
        return "?";
    }
};
} // namespace doctest

TEST_CASE("No media center's window: none")
{
    // Top-level windows of other programs count as well, so these cases need a desktop on which
    // neither XBMC nor Kodi is running.
    CHECK(probe() == MediaCenter::None);
}

TEST_CASE("One top-level window: its class and title decide, letter case aside")
{
    struct Case
    {
        const wchar_t *windowClass;
        const wchar_t *title;
        bool shown;
        MediaCenter found;
    };
    // Class and title must both match in full and belong to the same program: "XBMC " with a
    // trailing blank gives None, and so does class "Kodi" with title "XBMC".
    const Case cases[] = {
        {L"XBMC", L"XBMC", false, MediaCenter::Xbmc},
        {L"XBMC", L"XBMC", true, MediaCenter::Xbmc},
        {L"xbmc", L"Xbmc", false, MediaCenter::Xbmc},
        {L"Kodi", L"Kodi", false, MediaCenter::Kodi},
        {L"KODI", L"kodi", true, MediaCenter::Kodi},
        {L"XBMC", L"XBMC Media Center", false, MediaCenter::None},
        {L"XBMC", L"", false, MediaCenter::None},
        {L"XBMC", L"XBMC ", false, MediaCenter::None},
        {L"XBMCWindow", L"XBMC", false, MediaCenter::None},
        {L"Kodi", L"XBMC", false, MediaCenter::None},
        {L"XBMC", L"Kodi", false, MediaCenter::None},
    };
    for (const Case &c : cases) {
        CAPTURE(std::wstring(c.windowClass));
        CAPTURE(std::wstring(c.title));
        CAPTURE(c.shown);
        // Destroyed at the end of each pass, so a row never sees the window of the row before.
        const Window window = makeWindow(c.windowClass, c.title, c.shown);
        CHECK(probe() == c.found);
    }
    CHECK(probe() == MediaCenter::None);
}

TEST_CASE("A child window of XBMC's class and title is not XBMC's window")
{
    // Declared before the child so that it is destroyed after it; destroying a parent first would
    // take the child along and leave its handle stale.
    const Window parent = makeWindow(L"SomeHost", L"Some host");
    const Window child = makeWindow(L"XBMC", L"XBMC", false, parent.get());
    CHECK(probe() == MediaCenter::None);
}

TEST_CASE("XBMC wins when both run, and Kodi is found once XBMC's window goes")
{
    Window xbmc = makeWindow(L"XBMC", L"XBMC");
    const Window kodi = makeWindow(L"Kodi", L"Kodi");
    CHECK(probe() == MediaCenter::Xbmc);
    // Destroys the window at once, while Kodi's stays up.
    xbmc.reset();
    CHECK(probe() == MediaCenter::Kodi);
}

TEST_CASE("A window renamed to XBMC's title is found, and not once renamed away")
{
    // The class matches from the start, so the title alone decides each answer below.
    const Window window = makeWindow(L"XBMC", L"Loading");
    CHECK(probe() == MediaCenter::None);
    // The window belongs to this thread, so the new title is set by the time the call returns and
    // no message loop is needed.
    SetWindowTextW(window.get(), L"XBMC");
    CHECK(probe() == MediaCenter::Xbmc);
    SetWindowTextW(window.get(), L"XBMC - paused");
    CHECK(probe() == MediaCenter::None);
}
