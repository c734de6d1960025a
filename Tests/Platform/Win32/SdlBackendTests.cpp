// The SDL backend on SDL's dummy video driver: no display needed. Events are
// pushed into SDL's queue and must come out as window messages.
#include "Platform/Win32/SdlBackend.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "Tests/Support/TestWindows.h"

namespace
{
// Runs the backend against a real SDL window. The fixture owns the backend, while the two
// registrations in SetUp hold only its raw address, so TearDown has to withdraw both before it
// frees the object.
class SdlBackendTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // SDL reads this variable when its video subsystem starts, so it has to be set before the
    // backend gets a chance to start it.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    m_Backend = std::make_unique<SdlWin32Backend>();
    SetWin32DisplayBackend(m_Backend.get());
    AddWin32EventSource(m_Backend.get());
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"SdlTestClass";
    ASSERT_NE(0, RegisterClassW(&wc));
    m_Window = CreateWindowExW(0, u"SdlTestClass", u"Test", WS_CAPTION, CW_USEDEFAULT, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, m_Window);
    // SDL events name their window by this number and not by pointer, so the pushed events need it
    // to reach m_Window.
    m_WindowId = SDL_GetWindowID(static_cast<SDL_Window*>(GetNativeWindow(m_Window)));
    ASSERT_NE(0u, m_WindowId);
  }
  void TearDown() override
  {
    // The window goes first, while its backend is still installed and because a class with live
    // windows cannot be unregistered.
    DestroyWindow(m_Window);
    UnregisterClassW(u"SdlTestClass", nullptr);
    RemoveWin32EventSource(m_Backend.get());
    SetWin32DisplayBackend(nullptr);
    m_Backend.reset();
  }
  // Takes every queued message for m_Window from first to last, both included, in the order they
  // come out. Other messages stay in the queue and cannot upset the counts.
  std::vector<MSG> Collect(UINT first, UINT last)
  {
    std::vector<MSG> out;
    MSG msg;
    while (PeekMessageW(&msg, m_Window, first, last, PM_REMOVE))
      out.push_back(msg);
    return out;
  }
  // Builds the event SDL would send for a key. The pressed state follows from the type and the
  // scancode from the key symbol, so they cannot disagree. SDL copies the event into its queue, so
  // a local one is enough.
  void PushKey(uint32_t type, SDL_Keycode key, uint16_t mod, uint8_t repeat = 0)
  {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = m_WindowId;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  std::unique_ptr<SdlWin32Backend> m_Backend;
  HWND m_Window = nullptr;
  uint32_t m_WindowId = 0;
};
}

TEST(SdlKeys, VirtualKeysFollowTheKeySymbols)
{
  // SDL's order is not that of the virtual keys: its keypad 0 comes after keypad 9, and F13
  // onwards are not numbered on from F12. The ends of each range are therefore tested. Left and
  // right modifiers both give the side-neutral key, and an unknown key gives 0.
  struct { int32_t sdl; WPARAM vk; } cases[] = {
    {SDLK_a, 'A'}, {SDLK_z, 'Z'}, {SDLK_0, '0'}, {SDLK_F1, VK_F1}, {SDLK_F15, VK_F1 + 14},
    {SDLK_KP_0, VK_NUMPAD0}, {SDLK_KP_9, VK_NUMPAD0 + 9}, {SDLK_LSHIFT, VK_SHIFT}, {SDLK_RCTRL, VK_CONTROL},
    {SDLK_RALT, VK_MENU}, {SDLK_PAGEUP, VK_PRIOR}, {SDLK_QUOTE, VK_OEM_7}, {SDLK_BACKQUOTE, VK_OEM_3},
    {SDLK_UNKNOWN, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.vk, SdlKeyToVirtualKey(c.sdl)) << c.sdl;
}

TEST_F(SdlBackendTest, KeysBecomeKeyMessagesWithTheirKeyData)
{
  PushKey(SDL_KEYDOWN, SDLK_a, KMOD_NONE);
  PushKey(SDL_KEYDOWN, SDLK_a, KMOD_NONE, 1);
  PushKey(SDL_KEYUP, SDLK_RCTRL, KMOD_NONE);
  PushKey(SDL_KEYDOWN, SDLK_F4, KMOD_LALT);
  // This range also takes in WM_CHAR, so a count of four shows that key events make no characters
  // of their own.
  std::vector<MSG> keys = Collect(WM_KEYFIRST, WM_KEYLAST);
  ASSERT_EQ(4u, keys.size());
  EXPECT_EQ(static_cast<UINT>(WM_KEYDOWN), keys[0].message);
  EXPECT_EQ(static_cast<WPARAM>('A'), keys[0].wParam);
  EXPECT_EQ(1u, static_cast<uint32_t>(keys[0].lParam) & 0xFFFF);
  // Bits 30 (was down before) and 31 (being released) are both clear for a first press; a release
  // sets both, which gives the 3 expected below.
  EXPECT_EQ(0u, static_cast<uint32_t>(keys[0].lParam) >> 30);
  EXPECT_EQ(1u, (static_cast<uint32_t>(keys[1].lParam) >> 30) & 1) << "a repeat has its previous state set";
  EXPECT_EQ(static_cast<UINT>(WM_KEYUP), keys[2].message);
  EXPECT_EQ(VK_CONTROL, keys[2].wParam);
  EXPECT_EQ(1u, (static_cast<uint32_t>(keys[2].lParam) >> 24) & 1) << "right Ctrl is an extended key";
  EXPECT_EQ(3u, static_cast<uint32_t>(keys[2].lParam) >> 30);
  EXPECT_EQ(static_cast<UINT>(WM_SYSKEYDOWN), keys[3].message);
  EXPECT_EQ(VK_F1 + 3, keys[3].wParam);
  // Bit 29 says that Alt was held, which is also what turned the F4 press into a WM_SYSKEYDOWN.
  EXPECT_EQ(1u, (static_cast<uint32_t>(keys[3].lParam) >> 29) & 1);
}

TEST_F(SdlBackendTest, TextBecomesOneCharMessagePerUtf16Unit)
{
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = m_WindowId;
  // Seven bytes hold three characters: U+0065, U+00E9 and U+1F600. The last lies above U+FFFF and
  // takes two units: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give 0xD83D and lower
  // ten 0x200 give 0xDE00.
  strcpy(e.text.text, "e\xC3\xA9\xF0\x9F\x98\x80");
  SDL_PushEvent(&e);
  std::vector<MSG> chars = Collect(WM_CHAR, WM_CHAR);
  ASSERT_EQ(4u, chars.size());
  EXPECT_EQ(static_cast<WPARAM>('e'), chars[0].wParam);
  EXPECT_EQ(0xE9u, chars[1].wParam);
  EXPECT_EQ(0xD83Du, chars[2].wParam);
  EXPECT_EQ(0xDE00u, chars[3].wParam);

  // An overlong or surrogate encoding is refused whole: no character of it arrives.
  for (const char* illFormed : {"a\xC0\x80", "b\xED\xA0\x80"})
  {
    // The valid letter in front makes the difference visible: a decoder that stopped at the bad
    // bytes would still deliver 'a' or 'b'.
    strcpy(e.text.text, illFormed);
    SDL_PushEvent(&e);
    EXPECT_TRUE(Collect(WM_CHAR, WM_CHAR).empty()) << illFormed;
  }
}

TEST_F(SdlBackendTest, MouseAndWindowEventsBecomeMessages)
{
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = m_WindowId;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.clicks = 2;
  e.button.x = 10;
  e.button.y = 20;
  SDL_PushEvent(&e);
  // SDL_Event is a union, so it is cleared to keep the button's fields from showing through as
  // window event data.
  e = SDL_Event{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = m_WindowId;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);

  // The range starts at WM_CLOSE, just above WM_PAINT, so painting cannot add to the count. The
  // click is expected first although its number is higher, because messages keep the order of
  // their events.
  std::vector<MSG> all = Collect(WM_CLOSE, WM_MOUSELAST);
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(static_cast<UINT>(WM_LBUTTONDBLCLK), all[0].message) << "the class asks for double clicks";
  EXPECT_EQ(10, GET_X_LPARAM(all[0].lParam));
  EXPECT_EQ(20, GET_Y_LPARAM(all[0].lParam));
  EXPECT_EQ(static_cast<UINT>(WM_CLOSE), all[1].message);
}

TEST_F(SdlBackendTest, ClipboardTextRoundTripsAndPlacementMovesTheWindow)
{
  // The literal is split because a hex escape takes in every hex digit after it, and the 'e' would
  // become part of \x9F.
  const char* text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";
  ASSERT_TRUE(m_Backend->SetClipboardText(text));
  std::string back;
  ASSERT_TRUE(m_Backend->GetClipboardText(back));
  EXPECT_EQ(text, back);
  ASSERT_TRUE(m_Backend->SetClipboardText(""));
  EXPECT_FALSE(m_Backend->GetClipboardText(back)) << "an emptied clipboard holds no text";

  void* native = GetNativeWindow(m_Window);
  ASSERT_TRUE(m_Backend->MoveNativeWindow(native, 30, 40, 200, 100));
  int w = 0, h = 0;
  SDL_GetWindowSize(static_cast<SDL_Window*>(native), &w, &h);
  EXPECT_EQ(200, w);
  EXPECT_EQ(100, h);
  EXPECT_FALSE(m_Backend->MoveNativeWindow(&w, 0, 0, 1, 1)) << "not one of its windows";
}
