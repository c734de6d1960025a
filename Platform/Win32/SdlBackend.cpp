/*
 * Turns SDL2's events into window messages and carries out window, display, clipboard, cursor and
 * text-input requests through SDL calls. PumpEvents drains SDL's queue and sorts it by type for
 * helpers that look up the event's HWND and, if there is one, post messages or call Notify
 * functions. m_Windows holds the native windows created here and not yet destroyed, and pointers
 * from callers are tested against it before SDL sees them. StartVideo brings video up on demand,
 * while WarpSystemCursor, ShowSystemCursor and SetTextInput do nothing until it has run.
 * SetDisplayMode stores a mode that SetNativeWindowStyle applies.
 */
#include "Platform/Win32/SdlBackend.h"
#include "Platform/Win32/Imm.h"
#include "Platform/Win32/RawInputApi.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

#include <algorithm>
#include <SDL.h>
#include <SDL_syswm.h>
#include <string>

namespace
{
// Callers must test the result for null: an event can still be queued for a window that is already
// gone.
HWND WindowOfEvent(uint32_t windowId)
{
  return FindWindowForNative(SDL_GetWindowFromID(windowId));
}

// Bit 24 of the key data tells apart keys that share a virtual-key code. Left and right Ctrl both
// post VK_CONTROL and both Enter keys post VK_RETURN; only the right Ctrl and the keypad Enter are
// listed here. Right Shift is absent because Windows does not mark it as extended.
bool IsExtendedKey(SDL_Keycode key)
{
  switch (key)
  {
  case SDLK_RCTRL: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_APPLICATION:
  case SDLK_INSERT: case SDLK_DELETE: case SDLK_HOME: case SDLK_END: case SDLK_PAGEUP: case SDLK_PAGEDOWN:
  case SDLK_LEFT: case SDLK_RIGHT: case SDLK_UP: case SDLK_DOWN:
  case SDLK_KP_ENTER: case SDLK_KP_DIVIDE: case SDLK_NUMLOCKCLEAR: case SDLK_PRINTSCREEN:
    return true;
  default:
    return false;
  }
}

// The modifier keys' state is kept per side.
WPARAM SideOfKey(SDL_Keycode key, WPARAM vk)
{
  switch (key)
  {
  case SDLK_LSHIFT: return VK_LSHIFT;
  case SDLK_RSHIFT: return VK_RSHIFT;
  case SDLK_LCTRL: return VK_LCONTROL;
  case SDLK_RCTRL: return VK_RCONTROL;
  case SDLK_LALT: return VK_LMENU;
  case SDLK_RALT: return VK_RMENU;
  // Keys without a left and right variant keep the code that the message carries.
  default: return vk;
  }
}

// The buttons come from the caller because a motion event carries its own button state, while
// clicks and wheel turns ask SDL for the current one. Shift and Ctrl are read from SDL at the time
// of the call, not from the event. Alt has no MK_ flag, so it is not reported here.
WPARAM MouseKeyState(uint32_t buttons)
{
  WPARAM state = 0;
  if (buttons & SDL_BUTTON_LMASK) state |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) state |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) state |= MK_MBUTTON;
  if (buttons & SDL_BUTTON_X1MASK) state |= MK_XBUTTON1;
  if (buttons & SDL_BUTTON_X2MASK) state |= MK_XBUTTON2;
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) state |= MK_SHIFT;
  if (mod & KMOD_CTRL) state |= MK_CONTROL;
  return state;
}

void PostKey(const SDL_KeyboardEvent& e)
{
  HWND window = WindowOfEvent(e.windowID);
  WPARAM vk = SdlKeyToVirtualKey(e.keysym.sym);
  // This test comes before NotifyKeyState, so a key without a virtual-key code leaves the recorded
  // key state alone as well as posting nothing.
  if (window == nullptr || vk == 0)
    return;
  bool down = e.type == SDL_KEYDOWN;
  // The key state the window procedure reads while it handles the message.
  NotifyKeyState(SideOfKey(e.keysym.sym, vk), down);
  // Releasing Alt itself can arrive with Alt already gone from the modifiers. The VK_MENU test
  // below still makes that release a system key, with the context bit clear.
  bool alt = (e.keysym.mod & KMOD_ALT) != 0;
  // Alt combinations and F10 are system keys, as are Alt's own key events.
  bool system = alt || vk == VK_F10 || vk == VK_MENU;
  // Key data: repeat count, scan code, extended key, context (Alt held),
  // previous key state, transition state.
  uint32_t data = 1u | ((static_cast<uint32_t>(e.keysym.scancode) & 0xFF) << 16);
  // The flag bits are independent of each other. Releasing the right arrow without Alt sets bits
  // 24, 30 and 31, which is 0xC1000000 on top of the repeat count and scan code.
  if (IsExtendedKey(e.keysym.sym)) data |= 1u << 24;
  if (alt) data |= 1u << 29;
  // A release always follows a pressed state, so bit 30 is set for it as well as for auto-repeat.
  // Only the first press leaves it clear.
  if (!down || e.repeat) data |= 1u << 30;
  if (!down) data |= 1u << 31;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  PostMessageW(window, message, vk, static_cast<LPARAM>(data));
}

void PostText(const SDL_TextInputEvent& e)
{
  HWND window = WindowOfEvent(e.windowID);
  if (window == nullptr)
    return;
  // Ill-formed text is refused whole, as the engine refuses it everywhere else.
  std::u16string units;
  // The conversion runs before the composition test, so text that is refused neither ends a
  // composition nor posts characters.
  if (!Utf8ToUtf16String(e.text, units))
    return;
  // Text the input method commits ends its composition.
  if (IsImeComposing(window))
  {
    // The committed text goes to the input method as one result. Returning here keeps it from
    // being posted a second time as WM_CHAR messages.
    NotifyImeResult(window, units);
    return;
  }
  // One WM_CHAR per UTF-16 unit, as a keyboard layout produces them.
  for (char16_t unit : units)
    PostMessageW(window, WM_CHAR, unit, 1);
}

void PostTextEditing(const SDL_TextEditingEvent& e)
{
  HWND window = WindowOfEvent(e.windowID);
  std::u16string units;
  // An empty editing text is passed on too, so the composition hears when its text has been
  // emptied.
  if (window != nullptr && Utf8ToUtf16String(e.text, units))
    NotifyImeComposition(window, units);
}

// Relative motion and the wheel also feed the raw mouse, with the focus only.
void PostRawMouse(uint32_t windowId, int32_t dx, int32_t dy, int32_t wheel)
{
  // Background windows can still receive motion or wheel events while the pointer is over them;
  // the focus test keeps those out of the raw input.
  HWND window = WindowOfEvent(windowId);
  if (window != nullptr && GetFocus() == window)
    NotifyRawMouseInput(dx, dy, wheel);
}

void PostMouseButton(const SDL_MouseButtonEvent& e, UINT classStyle)
{
  HWND window = WindowOfEvent(e.windowID);
  if (window == nullptr)
    return;
  bool down = e.type == SDL_MOUSEBUTTONDOWN;
  // A double-click message replaces the second button-down, and only for window classes that asked
  // for it with CS_DBLCLKS. Without that style, both presses post the plain down message. Releases
  // are never doubled.
  bool dbl = down && e.clicks >= 2 && (classStyle & CS_DBLCLKS) != 0;
  UINT message;
  WORD xbutton = 0;
  switch (e.button)
  {
  case SDL_BUTTON_LEFT: message = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP; break;
  case SDL_BUTTON_RIGHT: message = down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP; break;
  case SDL_BUTTON_MIDDLE: message = down ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP; break;
  case SDL_BUTTON_X1: case SDL_BUTTON_X2:
    message = down ? (dbl ? WM_XBUTTONDBLCLK : WM_XBUTTONDOWN) : WM_XBUTTONUP;
    // Both side buttons share one message, so the high word of wParam has to say which one it was.
    // For the other buttons that word stays 0.
    xbutton = e.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2;
    break;
  default: return;
  }
  WPARAM keys = MouseKeyState(SDL_GetMouseState(nullptr, nullptr));
  // Coordinates are packed as 16-bit words. A drag to the left of the client area, such as x = -5,
  // is stored as 0xFFFB, and the receiver must sign-extend it.
  PostMessageW(window, message, MAKEWPARAM(static_cast<WORD>(keys), xbutton),
               MAKELPARAM(static_cast<WORD>(e.x), static_cast<WORD>(e.y)));
}

void PostWheel(const SDL_MouseWheelEvent& e)
{
  HWND window = WindowOfEvent(e.windowID);
  if (window == nullptr)
    return;
  // Wheel messages carry screen coordinates, unlike the button and move messages, which use client
  // coordinates. That is why the global mouse position is read here.
  int32_t globalX = 0, globalY = 0;
  SDL_GetGlobalMouseState(&globalX, &globalY);
  WPARAM keys = MouseKeyState(SDL_GetMouseState(nullptr, nullptr));
  // With flipped (natural) scrolling SDL reports the opposite sign, which is undone here. A
  // flipped y of 2 becomes -1 * 2 * 120 = -240, stored in the high word as 0xFF10.
  int32_t sign = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
  LPARAM where = MAKELPARAM(static_cast<WORD>(globalX), static_cast<WORD>(globalY));
  if (e.y != 0)
  {
    // Only the vertical wheel feeds the raw mouse; horizontal turns are sent as WM_MOUSEHWHEEL
    // alone.
    PostRawMouse(e.windowID, 0, 0, sign * e.y * WHEEL_DELTA);
    PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(keys), static_cast<WORD>(sign * e.y * WHEEL_DELTA)), where);
  }
  if (e.x != 0)
    PostMessageW(window, WM_MOUSEHWHEEL, MAKEWPARAM(static_cast<WORD>(keys), static_cast<WORD>(sign * e.x * WHEEL_DELTA)), where);
}

void HandleWindowEvent(const SDL_WindowEvent& e)
{
  HWND window = WindowOfEvent(e.windowID);
  if (window == nullptr)
    return;
  switch (e.event)
  {
  case SDL_WINDOWEVENT_FOCUS_GAINED: NotifyWindowActivated(window, true); break;
  case SDL_WINDOWEVENT_FOCUS_LOST: NotifyWindowActivated(window, false); break;
  case SDL_WINDOWEVENT_EXPOSED: NotifyWindowExposed(window); break;
  case SDL_WINDOWEVENT_SIZE_CHANGED: NotifyWindowResized(window, e.data1, e.data2); break;
  case SDL_WINDOWEVENT_MOVED: PostMessageW(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(e.data1), static_cast<WORD>(e.data2))); break;
  // Closing is only a request: the native window stays until DestroyNativeWindow is called for it.
  case SDL_WINDOWEVENT_CLOSE: PostMessageW(window, WM_CLOSE, 0, 0); break;
  default: break;
  }
}
}

// Runs of keys that are consecutive in both numberings are mapped by offset, the rest one by one.
// Left and right modifiers fall together on one code here; PostKey recovers the side through
// SideOfKey for the key state.
WPARAM SdlKeyToVirtualKey(int32_t key)
{
  // SDL names letter keys by their lower-case character, while virtual-key codes use the capital.
  // SDLK_c gives 'A' + 2, which is 'C'.
  if (key >= SDLK_a && key <= SDLK_z)
    return static_cast<WPARAM>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9)
    return static_cast<WPARAM>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12)
    return VK_F1 + static_cast<WPARAM>(key - SDLK_F1);
  // SDL numbers F13 to F24 in a separate run from F1 to F12, whereas the virtual-key codes
  // continue without a gap. SDLK_F15 gives VK_F1 + 12 + 2, which is VK_F15.
  if (key >= SDLK_F13 && key <= SDLK_F24)
    return VK_F1 + 12 + static_cast<WPARAM>(key - SDLK_F13);
  // SDL places keypad 0 after keypad 9, so the run starts at 1 and the switch below handles 0.
  // SDLK_KP_3 gives VK_NUMPAD0 + 1 + 2.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
    return VK_NUMPAD0 + 1 + static_cast<WPARAM>(key - SDLK_KP_1);
  switch (key)
  {
  case SDLK_BACKSPACE: return VK_BACK;
  case SDLK_TAB: return VK_TAB;
  case SDLK_CLEAR: return VK_CLEAR;
  case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
  case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
  case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
  case SDLK_LALT: case SDLK_RALT: return VK_MENU;
  case SDLK_PAUSE: return VK_PAUSE;
  case SDLK_CAPSLOCK: return VK_CAPITAL;
  case SDLK_ESCAPE: return VK_ESCAPE;
  case SDLK_SPACE: return VK_SPACE;
  case SDLK_PAGEUP: return VK_PRIOR;
  case SDLK_PAGEDOWN: return VK_NEXT;
  case SDLK_END: return VK_END;
  case SDLK_HOME: return VK_HOME;
  case SDLK_LEFT: return VK_LEFT;
  case SDLK_UP: return VK_UP;
  case SDLK_RIGHT: return VK_RIGHT;
  case SDLK_DOWN: return VK_DOWN;
  case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
  case SDLK_INSERT: return VK_INSERT;
  case SDLK_DELETE: return VK_DELETE;
  case SDLK_LGUI: return VK_LWIN;
  case SDLK_RGUI: return VK_RWIN;
  case SDLK_APPLICATION: return VK_APPS;
  case SDLK_KP_0: return VK_NUMPAD0;
  case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
  case SDLK_KP_PLUS: return VK_ADD;
  case SDLK_KP_MINUS: return VK_SUBTRACT;
  case SDLK_KP_PERIOD: return VK_DECIMAL;
  case SDLK_KP_DIVIDE: return VK_DIVIDE;
  case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
  case SDLK_SCROLLLOCK: return VK_SCROLL;
  case SDLK_SEMICOLON: return VK_OEM_1;
  case SDLK_EQUALS: return VK_OEM_PLUS;
  case SDLK_COMMA: return VK_OEM_COMMA;
  case SDLK_MINUS: return VK_OEM_MINUS;
  case SDLK_PERIOD: return VK_OEM_PERIOD;
  case SDLK_SLASH: return VK_OEM_2;
  case SDLK_BACKQUOTE: return VK_OEM_3;
  case SDLK_LEFTBRACKET: return VK_OEM_4;
  case SDLK_BACKSLASH: return VK_OEM_5;
  case SDLK_RIGHTBRACKET: return VK_OEM_6;
  case SDLK_QUOTE: return VK_OEM_7;
  case SDLK_LESS: return VK_OEM_102;
  // Zero makes PostKey drop the key event. Any text the key produces still arrives separately
  // through PostText.
  default: return 0;
  }
}

SdlWin32Backend::SdlWin32Backend()
{
  // The player handles SIGINT and SIGTERM itself (they close its window).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only events start here, which needs no display. If this fails, PumpEvents returns at once, but
  // StartVideo can still be tried.
  m_EventsStarted = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
  if (!m_EventsStarted)
    LogPrintf("SDL: could not start events: %s\n", SDL_GetError());
}

// Windows must go before the video subsystem they belong to. Each subsystem is released only if
// this object started it, since SDL counts the starts.
SdlWin32Backend::~SdlWin32Backend()
{
  for (void* native : m_Windows)
    SDL_DestroyWindow(static_cast<SDL_Window*>(native));
  if (m_VideoStarted)
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (m_EventsStarted)
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// Leaves the flag clear on failure, so the next call that needs video tries again.
bool SdlWin32Backend::StartVideo()
{
  if (m_VideoStarted)
    return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
  {
    LogPrintf("SDL: could not start video: %s\n", SDL_GetError());
    return false;
  }
  // Must be set before the call below, because SetTextInput returns early while video is not
  // marked as started.
  m_VideoStarted = true;
  // The input method starts off; a window that wants it takes an input context.
  SetTextInput(nullptr, false);
  return true;
}

// The window starts hidden and appears only through ShowNativeWindow. Returns null when video or
// the window itself cannot be created.
void* SdlWin32Backend::CreateNativeWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height)
{
  if (!StartVideo())
    return nullptr;
  int32_t px = x == CW_USEDEFAULT ? static_cast<int32_t>(SDL_WINDOWPOS_UNDEFINED) : x;
  // Tests x, not y: CW_USEDEFAULT in x means that the system picks the whole position and y is
  // ignored.
  int32_t py = x == CW_USEDEFAULT ? static_cast<int32_t>(SDL_WINDOWPOS_UNDEFINED) : y;
  // Win32 allows empty windows, so zero or negative sizes are raised to 1. MoveNativeWindow does
  // the same.
  SDL_Window* window = SDL_CreateWindow(title, px, py, width > 0 ? width : 1, height > 0 ? height : 1, SDL_WINDOW_HIDDEN);
  if (window == nullptr)
  {
    LogPrintf("SDL: could not create a window: %s\n", SDL_GetError());
    return nullptr;
  }
  m_Windows.insert(window);
  return window;
}

void SdlWin32Backend::DestroyNativeWindow(void* native)
{
  // Erasing first makes a second destroy of the same pointer, or one of a null or foreign pointer,
  // do nothing.
  if (m_Windows.erase(native) != 0)
    SDL_DestroyWindow(static_cast<SDL_Window*>(native));
}

void SdlWin32Backend::ShowNativeWindow(void* native, bool show)
{
  if (m_Windows.count(native) == 0)
    return;
  if (show)
    SDL_ShowWindow(static_cast<SDL_Window*>(native));
  else
    SDL_HideWindow(static_cast<SDL_Window*>(native));
}

void SdlWin32Backend::SetNativeWindowTitle(void* native, const char* title)
{
  if (m_Windows.count(native) != 0)
    SDL_SetWindowTitle(static_cast<SDL_Window*>(native), title);
}

bool SdlWin32Backend::MoveNativeWindow(void* native, int32_t x, int32_t y, int32_t width, int32_t height)
{
  if (m_Windows.count(native) == 0)
    return false;
  SDL_Window* window = static_cast<SDL_Window*>(native);
  SDL_SetWindowPosition(window, x, y);
  SDL_SetWindowSize(window, width > 0 ? width : 1, height > 0 ? height : 1);
  return true;
}

bool SdlWin32Backend::GetDesktopSize(int32_t& width, int32_t& height)
{
  SDL_DisplayMode mode;
  // Display 0 stands for the primary display here and in the mode and work-area queries. On
  // failure the outputs are left unchanged.
  if (!StartVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0)
    return false;
  width = mode.w;
  height = mode.h;
  return true;
}

namespace
{
// A 24-bit colour in 4-byte pixels (X8R8G8B8) counts as 32 bits per pixel,
// as the display settings report it.
Win32DisplayMode FromSdlMode(const SDL_DisplayMode& mode)
{
  // For example, a format with 24 significant bits stored in 4 bytes gives 32, while a 16-bit
  // format stored in 2 bytes gives 16. SetDisplayMode compares these converted depths, so requests
  // must use the same convention.
  const int32_t bits = SDL_BYTESPERPIXEL(mode.format) == 4 ? 32 : static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format));
  return Win32DisplayMode{mode.w, mode.h, bits, mode.refresh_rate};
}
}

void SdlWin32Backend::WarpSystemCursor(int32_t x, int32_t y)
{
  if (m_VideoStarted)
    SDL_WarpMouseGlobal(x, y);
}

bool SdlWin32Backend::GetDisplayModes(std::vector<Win32DisplayMode>& modes)
{
  modes.clear();
  if (!StartVideo())
    return false;
  // SDL returns a negative count on failure. The loop then does not run and the desktop mode below
  // is the fallback.
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i)
  {
    SDL_DisplayMode mode;
    // The offscreen driver lists an empty mode: not one to switch to.
    if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w > 0 && mode.h > 0)
      modes.push_back(FromSdlMode(mode));
  }
  // A display that cannot change modes (offscreen, some X servers) still
  // shows its desktop mode.
  Win32DisplayMode desktop;
  if (modes.empty() && GetDesktopDisplayMode(desktop))
    modes.push_back(desktop);
  return !modes.empty();
}

bool SdlWin32Backend::GetDesktopDisplayMode(Win32DisplayMode& mode)
{
  SDL_DisplayMode desktop;
  if (!StartVideo() || SDL_GetDesktopDisplayMode(0, &desktop) != 0)
    return false;
  mode = FromSdlMode(desktop);
  return true;
}

// Builds the smallest rectangle enclosing all displays that report their bounds. With 1920x1080 at
// (0, 0) and 1280x1024 at (-1280, 0), the result is left -1280, top 0, right 1920, bottom 1080.
// Displays to the left of or above the primary one make the origin negative.
bool SdlWin32Backend::GetVirtualScreenRect(RECT& rect)
{
  if (!StartVideo())
    return false;
  const int displays = SDL_GetNumVideoDisplays();
  bool any = false;
  for (int i = 0; i < displays; ++i)
  {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) != 0)
      continue;
    RECT r{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    // The first display replaces whatever the caller passed in; otherwise old values would be
    // merged into the union.
    if (!any)
      rect = r;
    rect = RECT{std::min(rect.left, r.left), std::min(rect.top, r.top), std::max(rect.right, r.right),
                std::max(rect.bottom, r.bottom)};
    any = true;
  }
  // False, with the rectangle unchanged, when no display reported its bounds.
  return any;
}

bool SdlWin32Backend::GetWorkArea(RECT& rect)
{
  SDL_Rect usable;
  if (!StartVideo() || SDL_GetDisplayUsableBounds(0, &usable) != 0)
    return false;
  rect = RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
  return true;
}

// A null mode returns to the desktop's own mode. A test call gets the same answer as a real one
// for an unlisted mode, but changes nothing.
bool SdlWin32Backend::SetDisplayMode(const Win32DisplayMode* mode, bool testOnly)
{
  if (!StartVideo())
    return false;
  if (mode != nullptr)
  {
    // Only a mode the display lists can be switched to.
    std::vector<Win32DisplayMode> modes;
    GetDisplayModes(modes);
    bool listed = false;
    // Size and depth must match exactly, while a requested refresh rate of 0 accepts any rate. For
    // example, 1280x720 at 32 bits and rate 0 matches a listed 1280x720 at 32 bits and 60 Hz.
    for (const Win32DisplayMode& m : modes)
      listed = listed || (m.width == mode->width && m.height == mode->height && m.bitsPerPixel == mode->bitsPerPixel &&
                          (mode->refreshRate == 0 || m.refreshRate == mode->refreshRate));
    if (!listed)
      return false;
  }
  if (testOnly)
    return true;
  // SDL changes the display's mode through a full-screen window: the mode is
  // kept for the topmost pop-up and applied to it now if it exists.
  m_HasFullscreenMode = mode != nullptr;
  // The stored mode must be in place before the loop, because SetNativeWindowStyle reads it. After
  // a null mode the old values remain, but the cleared flag keeps them from being applied.
  if (mode != nullptr)
    m_FullscreenMode = *mode;
  // Windows already in SDL full screen are styled again as borderless and topmost. That switches
  // them to the new mode, or takes them out of full screen when the mode was reset or equals the
  // desktop's size.
  for (void* native : m_Windows)
  {
    SDL_Window* window = static_cast<SDL_Window*>(native);
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0)
      SetNativeWindowStyle(native, false, true);
  }
  return true;
}

void SdlWin32Backend::SetNativeWindowStyle(void* native, bool decorated, bool topmost)
{
  if (m_Windows.count(native) == 0)
    return;
  SDL_Window* window = static_cast<SDL_Window*>(native);
  // In the desktop's own mode a full-screen window is a borderless topmost
  // window over the display (placed by the caller): that needs no window
  // manager, which a mode change through SDL does.
  Win32DisplayMode desktop;
  // Only width and height decide this. The stored mode counts only together with
  // m_HasFullscreenMode, which is tested below.
  const bool desktopMode = GetDesktopDisplayMode(desktop) && desktop.width == m_FullscreenMode.width &&
                           desktop.height == m_FullscreenMode.height;
  if (topmost && !decorated && m_HasFullscreenMode && !desktopMode)
  {
    // The pixel format stays zero, which lets SDL choose it. If SDL finds no close mode, the
    // window keeps the display mode it already had and full screen is still attempted.
    SDL_DisplayMode mode{};
    mode.w = m_FullscreenMode.width;
    mode.h = m_FullscreenMode.height;
    mode.refresh_rate = m_FullscreenMode.refreshRate;
    SDL_DisplayMode closest;
    if (SDL_GetClosestDisplayMode(0, &mode, &closest) != nullptr)
      SDL_SetWindowDisplayMode(window, &closest);
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
      LogPrintf("SDL: could not make the window full screen: %s\n", SDL_GetError());
    // Border and always-on-top settings are left alone on this path, since they matter only
    // outside full screen.
    return;
  }
  // Full screen has to be left first: SDL does not change the border of a full-screen window.
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0)
    SDL_SetWindowFullscreen(window, 0);
  SDL_SetWindowBordered(window, decorated ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(window, topmost ? SDL_TRUE : SDL_FALSE);
}

bool SdlWin32Backend::SetClipboardText(const char* utf8)
{
  return StartVideo() && SDL_SetClipboardText(utf8) == 0;
}

bool SdlWin32Backend::GetClipboardText(std::string& utf8)
{
  // Checking for text first keeps the caller's string unchanged when the clipboard holds none.
  if (!StartVideo() || !SDL_HasClipboardText())
    return false;
  char* text = SDL_GetClipboardText();
  if (text == nullptr)
    return false;
  utf8 = text;
  // SDL allocated this buffer, so SDL_free has to release it, after the copy. An empty text counts
  // as no text, which also covers SDL returning an empty string on failure.
  SDL_free(text);
  return !utf8.empty();
}

void SdlWin32Backend::CaptureMouse(bool capture)
{
  SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

bool SdlWin32Backend::GetX11Handles(void* native, void** display, uint64_t* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
  if (m_Windows.count(native) == 0)
    return false;
  SDL_SysWMinfo info;
  // SDL requires the caller's version in the structure before the query and refuses the call
  // without it. The handles are written only when the window really runs on X11; under another
  // video driver the result is false.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(native), &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  *display = info.info.x11.display;
  *window = static_cast<uint64_t>(info.info.x11.window);
  return true;
#else
  (void)native;
  (void)display;
  (void)window;
  return false;
#endif
}

// The library frees a thread's storage (its error text, set by a refused
// call such as the window-system query above) only for threads it started.
void SdlWin32Backend::ReleaseThreadState() { SDL_TLSCleanup(); }

int32_t SdlWin32Backend::ShowMessageBox(void* ownerNative, const char* text, const char* caption, UINT type)
{
  // Three is the largest number of buttons that any case below adds. The add helper does not check
  // this, so a case with more buttons needs a larger array.
  SDL_MessageBoxButtonData buttons[3];
  int32_t count = 0;
  auto add = [&](int32_t id, const char* label, uint32_t flags) { buttons[count++] = SDL_MessageBoxButtonData{flags, id, label}; };
  const uint32_t kReturn = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
  const uint32_t kEscape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  // Each case marks one button for Return and one for Escape, and the single OK button takes both.
  // Pressing Escape in a Yes/No box therefore gives IDNO, and in an Abort/Retry/Ignore box
  // IDABORT.
  switch (type & MB_TYPEMASK)
  {
  case MB_OKCANCEL: add(IDOK, "OK", kReturn); add(IDCANCEL, "Cancel", kEscape); break;
  case MB_ABORTRETRYIGNORE: add(IDABORT, "Abort", kEscape); add(IDRETRY, "Retry", kReturn); add(IDIGNORE, "Ignore", 0); break;
  case MB_YESNOCANCEL: add(IDYES, "Yes", kReturn); add(IDNO, "No", 0); add(IDCANCEL, "Cancel", kEscape); break;
  case MB_YESNO: add(IDYES, "Yes", kReturn); add(IDNO, "No", kEscape); break;
  case MB_RETRYCANCEL: add(IDRETRY, "Retry", kReturn); add(IDCANCEL, "Cancel", kEscape); break;
  default: add(IDOK, "OK", kReturn | kEscape); break;
  }
  uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
  if ((type & MB_ICONMASK) == MB_ICONERROR)
    flags = SDL_MESSAGEBOX_ERROR;
  else if ((type & MB_ICONMASK) == MB_ICONWARNING)
    flags = SDL_MESSAGEBOX_WARNING;
  SDL_MessageBoxData data{};
  data.flags = flags;
  // An owner that is not one of this object's windows gives a box without a parent rather than
  // passing SDL an unknown pointer.
  data.window = m_Windows.count(ownerNative) != 0 ? static_cast<SDL_Window*>(ownerNative) : nullptr;
  data.title = caption;
  data.message = text;
  data.numbuttons = count;
  data.buttons = buttons;
  int32_t pressed = 0;
  if (SDL_ShowMessageBox(&data, &pressed) != 0)
    return 0;
  // Closing the box without a button counts as its escape button.
  if (pressed < 0)
  {
    // Every button set has exactly one escape button, so a negative id never reaches the caller.
    // The 0 above is kept for a box that could not be shown.
    for (int32_t i = 0; i < count; ++i)
    {
      if (buttons[i].flags & kEscape)
        pressed = buttons[i].buttonid;
    }
  }
  return pressed;
}

void SdlWin32Backend::ShowSystemCursor(bool show)
{
  if (m_VideoStarted)
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// SDL confines the pointer per window in that window's coordinates, while the clip is in screen
// coordinates. A clip from (100, 100) to (500, 400) with a window at (80, 60) becomes x 20, y 40,
// width 400, height 300. Each window gets its own offset, taken at the time of the call, so a
// window moved or created later needs another call.
void SdlWin32Backend::ClipSystemCursor(const RECT* clip)
{
  for (void* native : m_Windows)
  {
    SDL_Window* window = static_cast<SDL_Window*>(native);
    if (clip == nullptr)
    {
      SDL_SetWindowMouseRect(window, nullptr);
      continue;
    }
    int32_t wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    SDL_Rect rect{clip->left - wx, clip->top - wy, clip->right - clip->left, clip->bottom - clip->top};
    SDL_SetWindowMouseRect(window, &rect);
  }
}

// SDL's text input is one switch for the whole process, so the window argument is unused and the
// last call decides.
void SdlWin32Backend::SetTextInput(void*, bool on)
{
  if (!m_VideoStarted)
    return;
  if (on)
  {
    SDL_StartTextInput();
    return;
  }
  // Stopping also turns SDL's text events off, so they have to be enabled again after this call,
  // not before it.
  SDL_StopTextInput();
  // Typed characters still arrive with the input method off, as WM_CHAR does
  // on Windows without an input context.
  SDL_EventState(SDL_TEXTINPUT, SDL_ENABLE);
}

void SdlWin32Backend::CancelTextComposition(void* native)
{
  // A window without an input context must not get this far: the restart below would turn the
  // input method on for it.
  if (!m_VideoStarted || ImmGetContext(FindWindowForNative(native)) == nullptr)
    return;
  // Restarting resets the input method and drops its composition.
  SDL_StopTextInput();
  SDL_StartTextInput();
}

void SdlWin32Backend::SetTextInputPoint(void* native, int32_t x, int32_t y)
{
  if (m_Windows.count(native) == 0)
    return;
  // SDL takes an area to place its candidate list by, so the point is passed as a rectangle of one
  // pixel.
  SDL_Rect rect{x, y, 1, 1};
  SDL_SetTextInputRect(&rect);
}

// Runs until SDL's queue is empty. Posted messages wait for the window's own message loop, so
// window procedures do not run through PostMessageW here.
void SdlWin32Backend::PumpEvents()
{
  if (!m_EventsStarted)
    return;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0)
  {
    switch (e.type)
    {
    case SDL_WINDOWEVENT: HandleWindowEvent(e.window); break;
    case SDL_KEYDOWN: case SDL_KEYUP: PostKey(e.key); break;
    case SDL_TEXTINPUT: PostText(e.text); break;
    case SDL_TEXTEDITING: PostTextEditing(e.edit); break;
    case SDL_MOUSEMOTION:
      // Relative motion goes to the raw mouse separately, as it can continue while the pointer
      // itself is held at an edge.
      PostRawMouse(e.motion.windowID, e.motion.xrel, e.motion.yrel, 0);
      if (HWND window = WindowOfEvent(e.motion.windowID))
      {
        // SDL reports motion relative to the window, but the cursor position is kept in screen
        // coordinates. It is updated before WM_MOUSEMOVE is posted, so it is current when that
        // message is handled.
        POINT screen{e.motion.x, e.motion.y};
        if (ClientToScreen(window, &screen))
          NotifyCursorPosition(screen.x, screen.y);
        PostMessageW(window, WM_MOUSEMOVE, MouseKeyState(e.motion.state), MAKELPARAM(static_cast<WORD>(e.motion.x), static_cast<WORD>(e.motion.y)));
      }
      break;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP:
    {
      // Without a window the style stays 0, and PostMouseButton then drops the event.
      UINT classStyle = 0;
      if (HWND window = WindowOfEvent(e.button.windowID))
        classStyle = static_cast<UINT>(GetClassLongPtrW(window, GCL_STYLE));
      PostMouseButton(e.button, classStyle);
      break;
    }
    case SDL_MOUSEWHEEL: PostWheel(e.wheel); break;
    default: break;
    }
  }
}
