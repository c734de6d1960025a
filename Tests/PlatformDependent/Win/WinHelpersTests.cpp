/*
 * Checks clipboard text, the centring of windows and the reading of file version records. The
 * clipboard and centring tests use a fake display for as long as its object lives; the test
 * without one shows what happens when there is no display. Version records are read from real
 * files, first from paths that have none and then from a managed assembly.
 */
#include "PlatformDependent/Win/FileVersionInfo.h"
#include "PlatformDependent/Win/WinHelpers.h"
#include "Platform/Win32/WindowPlacement.h"
#include "Tests/Support/FakeWin32Backend.h"
#include "Tests/Support/TestWindows.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

TEST(ClipboardText, NonAsciiUtf8RoundTripsThroughTheClipboard)
{
  FakeWin32Backend display;
  EXPECT_EQ("", GetClipboardTextUTF8()) << "empty when it holds none";
  // Holds characters of two, three and four bytes; the last one needs a surrogate pair in UTF-16.
  const char* text = "\xC3\x85ngstr\xC3\xB6m \xE2\x82\xAC \xF0\x9F\x98\x80";
  ASSERT_TRUE(SetClipboardTextUTF8(text));
  EXPECT_EQ(text, GetClipboardTextUTF8());
  EXPECT_EQ(text, display.clipboard);
  // Text that is no UTF-8 places an empty text.
  ASSERT_TRUE(SetClipboardTextUTF8("\xC0\x80"));
  // C0 80 is an overlong zero, which UTF-8 forbids. The earlier text is replaced and does not
  // stay.
  EXPECT_EQ("", GetClipboardTextUTF8());
}

TEST(ClipboardText, WithoutADisplayNothingIsPlaced)
{
  EXPECT_FALSE(SetClipboardTextUTF8("lost"));
  EXPECT_EQ("", GetClipboardTextUTF8());
}

namespace
{
class Centering : public testing::Test
{
protected:
  // A failed assertion in SetUp keeps the test body from running without a window class.
  void SetUp() override { ASSERT_TRUE(m_Windows.IsRegistered()); }
  HWND Make(int32_t x, int32_t y, int32_t w, int32_t h, HWND parent = nullptr, DWORD style = WS_CAPTION)
  {
    return m_Windows.Make(x, y, w, h, parent, style);
  }
  static RECT Rect(HWND window)
  {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
  }
  // Declared before the windows, so the display is there when they are made and is destroyed after
  // them.
  FakeWin32Backend m_Display;
  TestWindows m_Windows{u"CenteringTest", DefWindowProcW};
};
}

TEST_F(Centering, OnTheScreenWithoutAParentAndOnTheParentWithOne)
{
  HWND dialog = Make(0, 0, 400, 301);
  ASSERT_TRUE(CenterWindowOnParent(dialog));
  // On a screen of 1920 x 1080: (1920 - 400) / 2 = 760 and (1080 - 301) / 2 = 389, with the half
  // dropped.
  EXPECT_EQ(760, Rect(dialog).left);
  EXPECT_EQ(389, Rect(dialog).top);
  EXPECT_EQ(400, Rect(dialog).right - Rect(dialog).left) << "the size stays";

  HWND owner = Make(100, 100, 800, 600);
  HWND owned = Make(0, 0, 200, 100, owner);
  ASSERT_TRUE(CenterWindowOnParent(owned));
  // 100 + (800 - 200) / 2 = 400 and 100 + (600 - 100) / 2 = 350, measured from the owner's corner.
  EXPECT_EQ(400, Rect(owned).left);
  EXPECT_EQ(350, Rect(owned).top);

  // A child is positioned relative to its parent, while GetWindowRect reports screen coordinates.
  HWND child = Make(0, 0, 200, 100, owner, WS_CHILD);
  ASSERT_TRUE(CenterWindowOnParent(child));
  EXPECT_EQ(400, Rect(child).left) << "placed within the parent, at the same spot on the screen";
  EXPECT_EQ(350, Rect(child).top);
}

TEST_F(Centering, FailsWhenTheScreenSizeIsUnknown)
{
  HWND dialog = Make(5, 6, 400, 300);
  // A width of 0 counts as unknown, and the window then stays where it was.
  m_Display.desktopWidth = 0;
  EXPECT_FALSE(CenterWindowOnParent(dialog));
  EXPECT_EQ(5, Rect(dialog).left);
  EXPECT_FALSE(CenterWindowOnParent(nullptr));
}

TEST(FileVersionInfo, FilesWithoutAVersionResourceGiveAnInvalidRecord)
{
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(length, 0);
  // readlink adds no terminating zero, which is why one byte was held back above.
  self[length] = 0;
  for (const char* path : {static_cast<const char*>(self), "/no/such/file.dll", "", "/proc/self"})
  {
    FileVersionInfo info(path);
    EXPECT_FALSE(info.IsValid()) << path;
    EXPECT_EQ(0, info.GetFileVersion().major);
    EXPECT_EQ(0, info.GetProductVersion().revision);
    // A failed query must leave the caller's buffer alone.
    char text[16] = "untouched";
    EXPECT_FALSE(info.GetCompanyName(text, sizeof(text)));
    EXPECT_FALSE(info.GetProductName(text, sizeof(text)));
    EXPECT_STREQ("untouched", text);
  }
}

// The C# compiler turns the assembly's attributes into a version resource:
// file version 1.2.3.4, the informational version as product version, a DLL
// for 32-bit Windows, and the texts under the invariant language's table.
TEST(FileVersionInfo, ReadsTheVersionResourceOfAManagedAssembly)
{
  FileVersionInfo info(BRIMO_VERSION_PROBE_ASSEMBLY);
  ASSERT_TRUE(info.IsValid());
  const FileVersionNumber file = info.GetFileVersion();
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), (std::vector<int>{file.major, file.minor, file.build, file.revision}));
  const FileVersionNumber product = info.GetProductVersion();
  EXPECT_EQ((std::vector<int>{9, 8, 7, 0}), (std::vector<int>{product.major, product.minor, product.build, product.revision}));
  EXPECT_EQ(0x3Fu, info.GetFlagsMask());
  EXPECT_EQ(0u, info.GetFlags());
  // 4 stands for 32-bit Windows and the type 2 below for a DLL.
  EXPECT_EQ(4u, info.GetOS());
  EXPECT_EQ(2u, info.GetType());
  char text[FileVersionInfo::kMaxTextLength];
  ASSERT_TRUE(info.GetCompanyName(text, sizeof(text)));
  EXPECT_STREQ("Brimo Tests", text);
  ASSERT_TRUE(info.GetFileDescription(text, sizeof(text)));
  EXPECT_STREQ("Probe Title", text);
  ASSERT_TRUE(info.GetProductName(text, sizeof(text)));
  EXPECT_STREQ("Version Probe", text);
  // Six bytes hold five characters and the terminating zero. A text cut short still counts as
  // success.
  char small[6];
  ASSERT_TRUE(info.GetProductName(small, sizeof(small)));
  EXPECT_STREQ("Versi", small) << "cut to the caller's buffer";
}
