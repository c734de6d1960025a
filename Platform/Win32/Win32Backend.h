#pragma once
// What stands behind the window layer: a display backend that makes real
// windows, message boxes and cursor changes (SDL in the player, a recording
// fake in tests), and event sources that turn outside events into posted
// messages (the display's events, signals, a scripted list in tests).
//
// Without a display backend windows exist only in the window table: they are
// created, shown, focused and destroyed with all their messages, but nothing
// appears on a screen and message boxes cannot be shown.

#include "Platform/Win32/WinUser.h"

#include <string>
#include <vector>

// One mode of the primary display: a size, a pixel depth and a refresh rate
// (0 when the display does not report one). A size shown at several depths or
// rates is listed once for each.
struct Win32DisplayMode
{
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t refreshRate = 0;
};

class Win32DisplayBackend
{
public:
  virtual ~Win32DisplayBackend() = default;

  // A hidden native window for a top-level window (client size as given; x is
  // CW_USEDEFAULT for a position of the system's choice); null when none can
  // be made.
  virtual void* CreateNativeWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void DestroyNativeWindow(void* native) = 0;
  virtual void ShowNativeWindow(void* native, bool show) = 0;
  virtual void SetNativeWindowTitle(void* native, const char* title) = 0;

  // Modal box; answers IDOK..IDNO, or 0 when it could not be shown.
  virtual int32_t ShowMessageBox(void* ownerNative, const char* text, const char* caption, UINT type) = 0;

  virtual void ShowSystemCursor(bool show) = 0;
  // Screen coordinates; null releases the clip.
  virtual void ClipSystemCursor(const RECT* clip) = 0;

  // Text input through the display's input method: on while any window
  // holds an input context (Imm.h); the native window is the one that changed.
  virtual void SetTextInput(void*, bool) {}
  // Drops what the input method is composing.
  virtual void CancelTextComposition(void*) {}
  // Where the candidate list goes, in the window's client coordinates.
  virtual void SetTextInputPoint(void*, int32_t, int32_t) {}

  // Places a native window (screen position, client size); false when the
  // backend cannot.
  virtual bool MoveNativeWindow(void*, int32_t, int32_t, int32_t, int32_t) { return false; }
  // The primary display's size in pixels; false when unknown.
  virtual bool GetDesktopSize(int32_t&, int32_t&) { return false; }
  // The system clipboard's text as UTF-8. Set answers whether the text was
  // placed (an empty text empties the clipboard); Get is false when the
  // clipboard holds no text.
  virtual bool SetClipboardText(const char*) { return false; }
  virtual bool GetClipboardText(std::string&) { return false; }
  // The X11 display and window behind a native window, for an OpenGL surface;
  // false when the backend's windows are not X11 windows.
  virtual bool GetX11Handles(void*, void**, uint64_t*) { return false; }
  // Keeps mouse events coming while a button is held outside the window.
  virtual void CaptureMouse(bool) {}
  // Moves the system's cursor to a screen position.
  virtual void WarpSystemCursor(int32_t, int32_t) {}
  // Frees what the backend keeps for the calling thread (its error text and
  // the like). A thread the backend did not start calls it before it ends,
  // once it has made its last display call.
  virtual void ReleaseThreadState() {}

  // --- Display modes and window placement ---------------------------------
  // Every mode of the primary display; false when the backend cannot list
  // them (the caller then knows only the desktop's mode).
  virtual bool GetDisplayModes(std::vector<Win32DisplayMode>&) { return false; }
  // The primary display's current mode; false when unknown.
  virtual bool GetDesktopDisplayMode(Win32DisplayMode&) { return false; }
  // The rectangle that bounds all monitors, and the primary monitor's work
  // area (the desktop less panels and docks), in screen coordinates.
  virtual bool GetVirtualScreenRect(RECT&) { return false; }
  virtual bool GetWorkArea(RECT&) { return false; }
  // Puts the primary display into a listed mode for full-screen windows;
  // null returns it to the desktop's mode. With testOnly nothing changes and
  // the answer says whether the switch would succeed.
  virtual bool SetDisplayMode(const Win32DisplayMode*, bool /*testOnly*/) { return false; }
  // A window's frame and stacking: decorated (caption and borders from the
  // window manager) or a bare pop-up, and whether it stays above the others.
  // A topmost pop-up covers the display in the mode SetDisplayMode chose.
  virtual void SetNativeWindowStyle(void*, bool /*decorated*/, bool /*topmost*/) {}
};

class Win32EventSource
{
public:
  virtual ~Win32EventSource() = default;

  // Translate whatever arrived into messages (PostMessage and the Notify
  // functions below). Called on the thread the source was added to, from
  // PeekMessage, GetMessage and WaitMessage.
  virtual void PumpEvents() = 0;

  // How often a thread that waits for messages must pump this source, in
  // milliseconds; -1 when the source never needs polling.
  virtual int32_t GetPollIntervalMs() const { return -1; }
};

// The process-wide display backend (null: none). Set it before windows exist.
void SetWin32DisplayBackend(Win32DisplayBackend* backend);
Win32DisplayBackend* GetWin32DisplayBackend();
// The backend's ReleaseThreadState for the calling thread; nothing without a backend.
void ReleaseWin32DisplayThreadState();

// Event sources of the calling thread.
void AddWin32EventSource(Win32EventSource* source);
void RemoveWin32EventSource(Win32EventSource* source);

// Used by event sources. Each posts what the display's change means to the
// window and updates the window table at once.
// Activation: posts WM_ACTIVATE (and WM_KILLFOCUS when the window loses the
// focus); the window gets the keyboard focus when its procedure (or the
// default procedure) handles the activation.
void NotifyWindowActivated(HWND window, bool active);
// New client size: posts WM_SIZE.
void NotifyWindowResized(HWND window, int32_t width, int32_t height);
// Contents lost: the window becomes invalid and gets WM_PAINT.
void NotifyWindowExposed(HWND window);
// The window the backend created for this native window (null when none).
HWND FindWindowForNative(void* native);
// The native window of a window (null when none).
void* GetNativeWindow(HWND window);

// Keyboard and cursor state as the display's events change it (event
// sources call these before posting the matching message).
void NotifyKeyState(WPARAM virtualKey, bool down);
void NotifyCursorPosition(int32_t screenX, int32_t screenY);
// Every key up (tests, and a display that lost the keyboard).
void ResetKeyStates();
