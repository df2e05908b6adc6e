/*
 * Opens the editor view inside a plain top-level window, as a host would. It checks the view's
 * platform support, its reported size and the size of the child window it creates. Messages are
 * pumped so the module can create and paint its window before the child is measured. Afterwards
 * the view is detached and released, the host window is destroyed, and a final short pump runs.
 */
#include "Check.h"
#include "PluginInstance.h"
#include "SmokeHost.h"

#include <pluginterfaces/gui/iplugview.h>

#include <algorithm>
#include <cstdlib>

namespace qvsmoke
{
namespace
{
// Lets the module's windows paint and its timers run for a while.
void pumpMessages (DWORD milliseconds)
{
    // The deadline is in GetTickCount milliseconds. Each pass drains every queued message and then
    // sleeps 10 ms, so the loop lasts about the requested time.
    const DWORD end = GetTickCount() + milliseconds;
    while (GetTickCount() < end)
    {
        MSG message;
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        Sleep (10);
    }
}

// QUORVANE_SMOKE_EDITOR_SECONDS keeps the editor up that much longer, to look at it.
DWORD extraEditorTime()
{
    wchar_t value[16] {};
    if (GetEnvironmentVariableW (L"QUORVANE_SMOKE_EDITOR_SECONDS", value, 16) == 0)
        return 0;
    // _wtoi gives 0 for text that is not a number, and negative values are clamped to 0. So "5"
    // gives 5000 ms, while "-3" or "abc" give 0.
    return (DWORD) std::max (0, _wtoi (value)) * 1000;
}

HWND createHostWindow()
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW (nullptr);
    windowClass.lpszClassName = L"QuorvaneSmokeHostWindow";
    // The result is not checked. If the class is already registered in this process, the existing
    // class still serves CreateWindowExW.
    RegisterClassW (&windowClass);
    return CreateWindowExW (0, windowClass.lpszClassName, L"Quorvane", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            0, 0, 1300, 960, nullptr, nullptr, windowClass.hInstance, nullptr);
}
} // namespace

void checkEditor (Steinberg::IPluginFactory& factory)
{
    PluginInstance plugin (factory);
    if (! check (plugin.isValid(), "an instance for the editor"))
        return;
    Steinberg::IPlugView* view = plugin.controller->createView (Steinberg::Vst::ViewType::kEditor);
    if (! check (view != nullptr, "the controller creates an editor view"))
        return;
    check (view->isPlatformTypeSupported (Steinberg::kPlatformTypeHWND) == Steinberg::kResultTrue, "the editor view takes a window handle");

    Steinberg::ViewRect size {};
    check (view->getSize (&size) == Steinberg::kResultOk, "the editor view reports its size");
    check (size.getWidth() == 1200 && size.getHeight() == 860,
           "the editor view is " + std::to_string (size.getWidth()) + "x" + std::to_string (size.getHeight()) + ", not 1200x860");

    const HWND parent = createHostWindow();
    if (check (parent != nullptr, "a host window") && check (view->attached (parent, Steinberg::kPlatformTypeHWND) == Steinberg::kResultOk, "the editor attaches to the host window"))
    {
        pumpMessages (1500 + extraEditorTime());
        // The editor is taken to be the host window's first child, because the host window creates
        // no children of its own.
        const HWND editor = GetWindow (parent, GW_CHILD);
        RECT client {};
        if (check (editor != nullptr && IsWindowVisible (editor), "the editor shows a window inside the host's") && GetClientRect (editor, &client))
            check (client.right - client.left == 1200 && client.bottom - client.top == 860,
                   "the editor window is " + std::to_string (client.right - client.left) + "x" + std::to_string (client.bottom - client.top) + ", not 1200x860");
        // The view is detached before it is released and before its parent window is destroyed.
        check (view->removed() == Steinberg::kResultOk, "the editor detaches");
    }
    view->release();
    if (parent != nullptr)
        DestroyWindow (parent);
    pumpMessages (100);
}
} // namespace qvsmoke
