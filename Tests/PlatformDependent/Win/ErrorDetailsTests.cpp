#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/WinUtils.h"

#include <gtest/gtest.h>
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

TEST(ErrorDetailsDeathTest, SilentFatalErrorEndsWithExitCodeOne)
{
  SetSilentCrashes(true);
  EXPECT_EXIT(ShowFatalErrorAndExit("Data folder not found"), testing::ExitedWithCode(1), "");
  SetSilentCrashes(false);
}
