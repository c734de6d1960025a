/*
 * Checks how error details build up over several calls and end in the fatal error dialog, and how
 * Windows error codes turn into text. The details are state shared by the whole process, so a test
 * clears them before it adds its own, and clears them again if it lives on. The fatal path ends
 * the process and therefore runs in a death test's child, where a fake backend turns each message
 * box into text on standard error for the parent to match.
 */
#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Platform/Win32/Clipboard.h"
#include "Platform/Win32/Registry.h"
#include "Platform/Win32/Version.h"
#include "Tests/Support/FakeWin32Backend.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>

TEST(ErrorDetails, MessagesJoinWithCarriageReturnLineFeedInOrder)
{
  ClearErrorDetails();
  AppendErrorDetails("mono: function %s not found", "mono_jit_init");
  AppendErrorDetails("Data folder not found");
  EXPECT_STREQ("mono: function mono_jit_init not found\r\nData folder not found", GetErrorDetails());
  ClearErrorDetails();
  EXPECT_STREQ("", GetErrorDetails());
}

TEST(ErrorDetails, LongMessageIsCutTo2047Characters)
{
  ClearErrorDetails();
  // 5000 characters go in and 2047 come out: an overlong message loses its tail and is still
  // recorded.
  std::string longText(5000, 'x');
  AppendErrorDetails("%s", longText.c_str());
  EXPECT_EQ(2047u, std::string(GetErrorDetails()).size());
  ClearErrorDetails();
}

namespace
{
// In the dying child: report each message box on standard error, where the
// death test can see it.
void ShowFatalWithRecordingBackend(bool silent)
{
  SetSilentCrashes(silent);
  FakeWin32Backend backend;
  backend.onMessageBox = [](const FakeWin32Backend::MessageBoxCall& box) {
    // The death tests match this text field by field. Nothing else may be printed here, since the
    // silent case demands an empty stream.
    fprintf(stderr, "[box caption=%s text=%s type=%u]", box.caption.c_str(), box.text.c_str(), box.type);
  };
  // The child can inherit details gathered before it was started; they would show up in the dialog
  // text.
  ClearErrorDetails();
  AppendErrorDetails("first");
  AppendErrorDetails("second");
  ShowFatalErrorAndExit("Data folder not found");
}
}

TEST(ErrorDetailsDeathTest, FatalErrorShowsTheErrorDialogThenEndsWithExitCodeOne)
{
  // The brackets are escaped because the expected text is a regular expression. Type 16 is
  // MB_ICONERROR with the plain OK button.
  EXPECT_EXIT(ShowFatalWithRecordingBackend(false), testing::ExitedWithCode(1),
              "\\[box caption=Error text=Data folder not found\r\n\r\nDetails:\r\nfirst\r\nsecond type=16\\]");
}

TEST(ErrorDetailsDeathTest, SilentFatalErrorShowsNoDialog)
{
  // "^$" matches only if the child wrote nothing at all, so one message box is enough to fail
  // this.
  EXPECT_EXIT(ShowFatalWithRecordingBackend(true), testing::ExitedWithCode(1), "^$");
}

TEST(WinUtils, UnknownErrorCodesAreNamedAsSuch)
{
  EXPECT_EQ("Unknown error [12345]", GetWindowsErrorMessage(12345));
  EXPECT_EQ("Invalid window handle.", GetWindowsErrorMessage(ERROR_INVALID_WINDOW_HANDLE));
}

// Every code the window, registry, clipboard and version layers can leave as
// the last error has its text: a log line never says "Unknown error" for them.
TEST(WinUtils, EveryCodeThePlatformLayerSetsHasItsText)
{
  const DWORD codes[] = {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                         ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY, ERROR_WRITE_FAULT, ERROR_NOT_SUPPORTED,
                         ERROR_INVALID_PARAMETER, ERROR_DISK_FULL, ERROR_MORE_DATA, ERROR_BADDB, ERROR_KEY_DELETED,
                         ERROR_INVALID_WINDOW_HANDLE, ERROR_CANNOT_FIND_WND_CLASS, ERROR_WINDOW_OF_OTHER_THREAD,
                         ERROR_CLASS_ALREADY_EXISTS, ERROR_CLASS_DOES_NOT_EXIST, ERROR_CLASS_HAS_WINDOWS,
                         ERROR_INVALID_INDEX, ERROR_CLIPBOARD_NOT_OPEN, ERROR_INVALID_THREAD_ID,
                         ERROR_NO_SYSTEM_RESOURCES, ERROR_RESOURCE_TYPE_NOT_FOUND};
  for (DWORD code : codes)
    EXPECT_EQ(std::string::npos, std::string(GetWindowsErrorMessage(code).c_str()).find("Unknown error")) << code;
  // The loop only rules out the fallback text; these two lines pin the exact wording.
  EXPECT_EQ("The system cannot find the file specified.", GetWindowsErrorMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ("The configuration registry database is corrupt.", GetWindowsErrorMessage(ERROR_BADDB));
}
