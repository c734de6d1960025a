#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/WinUtils.h"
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
    fprintf(stderr, "[box caption=%s text=%s type=%u]", box.caption.c_str(), box.text.c_str(), box.type);
  };
  ClearErrorDetails();
  AppendErrorDetails("first");
  AppendErrorDetails("second");
  ShowFatalErrorAndExit("Data folder not found");
}
}

TEST(ErrorDetailsDeathTest, FatalErrorShowsTheErrorDialogThenEndsWithExitCodeOne)
{
  EXPECT_EXIT(ShowFatalWithRecordingBackend(false), testing::ExitedWithCode(1),
              "\\[box caption=Error text=Data folder not found\r\n\r\nDetails:\r\nfirst\r\nsecond type=16\\]");
}

TEST(ErrorDetailsDeathTest, SilentFatalErrorShowsNoDialog)
{
  EXPECT_EXIT(ShowFatalWithRecordingBackend(true), testing::ExitedWithCode(1), "^$");
}

TEST(WinUtils, UnknownErrorCodesAreNamedAsSuch)
{
  EXPECT_EQ("Unknown error [12345]", GetWindowsErrorMessage(12345));
  EXPECT_EQ("Invalid window handle.", GetWindowsErrorMessage(ERROR_INVALID_WINDOW_HANDLE));
}
