/*
 * Runs the Win32 clipboard calls against a fake display backend whose `clipboard` string holds the
 * display's text. Text goes in as UTF-16 in a movable global memory block, reaches the display as
 * UTF-8 and is converted back when fetched. A test has a display only while its local
 * FakeWin32Backend exists, and the last test does without one.
 */
#include "Platform/Win32/Clipboard.h"
#include "Tests/Support/FakeWin32Backend.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <thread>

namespace
{
// The extra unit holds the terminating zero that ReadText needs to find the end; u"x" takes 2 * 2
// = 4 bytes.
HGLOBAL MakeText(const std::u16string& text)
{
  const size_t bytes = (text.size() + 1) * sizeof(char16_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  memcpy(GlobalLock(memory), text.c_str(), bytes);
  GlobalUnlock(memory);
  return memory;
}

std::u16string ReadText(HANDLE memory)
{
  std::u16string text(static_cast<const char16_t*>(GlobalLock(memory)));
  GlobalUnlock(memory);
  return text;
}
}

TEST(Clipboard, UnicodeTextReachesTheDisplaysClipboardAsUtf8AndComesBack)
{
  FakeWin32Backend display;
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL placed = MakeText(u"Gr\u00FC\u00DFe \U0001F600");
  EXPECT_EQ(placed, SetClipboardData(CF_UNICODETEXT, placed));
  // The block is not freed here, because a successful SetClipboardData hands it to the clipboard.
  EXPECT_TRUE(CloseClipboard());
  // The literal is split because "\x9Fe" would be read as one longer hex escape.
  EXPECT_EQ("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", display.clipboard);

  display.clipboard = "caf\xC3\xA9";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE fetched = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(nullptr, fetched);
  EXPECT_EQ(u"caf\u00E9", ReadText(fetched));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ("", display.clipboard);
  EXPECT_EQ(nullptr, GetClipboardData(CF_UNICODETEXT)) << "nothing left";
  EXPECT_TRUE(CloseClipboard());
}

TEST(Clipboard, CallsNeedTheClipboardOpenOnTheirThreadAndADisplay)
{
  FakeWin32Backend display;
  HGLOBAL text = MakeText(u"x");
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(ERROR_CLIPBOARD_NOT_OPEN, GetLastError());
  // A refused block still belongs to the caller, so it can be offered again below and is freed at
  // the end.
  EXPECT_EQ(nullptr, SetClipboardData(CF_UNICODETEXT, text));
  EXPECT_FALSE(CloseClipboard());

  ASSERT_TRUE(OpenClipboard(nullptr));
  bool otherOpened = true;
  std::thread([&] { otherOpened = OpenClipboard(nullptr) != FALSE; }).join();
  EXPECT_FALSE(otherOpened) << "one thread at a time";
  EXPECT_EQ(nullptr, SetClipboardData(CF_TEXT, text)) << "only Unicode text";
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ("", display.clipboard);
  GlobalFree(text);
}

TEST(Clipboard, WithoutADisplayNothingIsPlacedAndTheCallerKeepsItsMemory)
{
  // Holds only if no earlier test left its backend registered.
  ASSERT_EQ(nullptr, GetWin32DisplayBackend());
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(EmptyClipboard());
  HGLOBAL text = MakeText(u"kept");
  EXPECT_EQ(nullptr, SetClipboardData(CF_UNICODETEXT, text));
  EXPECT_EQ(ERROR_NOT_SUPPORTED, GetLastError());
  EXPECT_EQ(u"kept", ReadText(text));
  EXPECT_EQ(nullptr, GetClipboardData(CF_UNICODETEXT));
  EXPECT_TRUE(CloseClipboard());
  GlobalFree(text);
}
