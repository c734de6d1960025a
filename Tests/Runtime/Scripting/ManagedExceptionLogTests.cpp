/*
 * Checks the path from a thrown C# exception to the log, and the text parsing that finds the
 * source line to report. The first tests invoke a throwing script method, or pass the logger an
 * object that is no exception, and compare the captured log entries. The others need no exception:
 * they feed trace text straight to the functions that shorten a trace, pick the frame to report
 * and step through frames one at a time.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

using ManagedExceptionLog = LoadedScriptsTest;

TEST_F(ManagedExceptionLog, AThrowingScriptMethodIsOneEntryAtTheThrowingLine)
{
  MonoClass* thrower = GameClass("BrimoTests", "Thrower");
  ASSERT_NE(nullptr, thrower);
  MonoObject* instance = MonoManager::NewScriptObject(thrower);
  MonoMethod* method = FindMethodInHierarchy(thrower, "Throw", false);
  ASSERT_NE(nullptr, method);

  LogFileCapture file;
  std::vector<LogCapture::Entry> entries;
  {
    LogCapture capture;
    // The exception does not come back to the caller: the checked invoke returns null and the
    // error shows up in the log.
    EXPECT_EQ(nullptr, InvokeMonoMethodChecked(thrower, instance, method, nullptr, nullptr));
    entries = capture.TakeEntries();
  }
  const std::string log = file.Finish();
  // Exactly one entry, so the exception is not logged a second time on its way out of the invoke.
  ASSERT_EQ(1u, entries.size()) << log;
  EXPECT_EQ(kLogTypeException, entries[0].type);
  EXPECT_EQ("InvalidOperationException: thrown on purpose", entries[0].message);
  EXPECT_NE(std::string::npos, entries[0].stackTrace.find("BrimoTests.Thrower.Throw")) << entries[0].stackTrace;
  // The fixture's throw sits on line 12 of its source file.
  EXPECT_EQ(1u, CountOccurrences(log, "ScriptAssetFixtures.cs Line: 12)")) << log;
}

TEST_F(ManagedExceptionLog, AnExceptionWhoseFormattingThrowsLogsOnlyTheExtractionError)
{
  // The engine's formatter refuses anything that is not an exception.
  MonoObject* notAnException = mono_object_new(mono_domain_get(), mono_get_object_class());
  LogCapture capture;
  LogManagedException(notAnException, 0, "prefix ");
  const std::vector<LogCapture::Entry> entries = capture.TakeEntries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(kLogTypeError, entries[0].type);
  EXPECT_EQ("Couldn't extract exception string from exception (another exception of class 'ArgumentException' "
            "was thrown while processing the stack trace)",
            entries[0].message);
}

TEST_F(ManagedExceptionLog, PostprocessingShortensTheRuntimeTrace)
{
  // Starts with a marker text, so a call that wrote nothing would fail the comparison. The leading
  // "at", the [0x00012] offset and the trailing space go, and "in file:line" becomes "(at
  // file:line)".
  LabeledString processed("unchanged");
  PostprocessStackTrace("  at Game.Player.Update () [0x00012] in Assets/Player.cs:42 \n", processed);
  EXPECT_EQ("Game.Player.Update () (at Assets/Player.cs:42)\n", processed);
}

TEST(StackTraceFrames, TheReportedFrame)
{
  // The current directory belongs to the whole process, so it is saved here and restored at the
  // end. The loop uses EXPECT, which lets a failing row still reach that restore.
  const LabeledString previous = GetCurrentDirectory();
  const std::string current = "/work/Project";
  SetCurrentDirectory(current);
  struct Case
  {
    std::string trace;
    bool searchedFurther;
    std::string path;
    int32_t line;
  } cases[] = {
    {"Player.Update () (at Assets/Player.cs:42)\nOther.Call () (at Assets/Other.cs:7)\n", false, "Assets/Player.cs", 42},
    {"Engine.Call () (at /opt/engine/Engine.cs:10)\nPlayer.Update () (at Assets/Player.cs:7)\n", true, "Assets/Player.cs", 7},
    {"Engine.Call () (at /opt/engine/Engine.cs:10)\nEngine.Other () (at /opt/engine/Other.cs:3)\n", true, "/opt/engine/Engine.cs", 10},
    {"Player.Update () (at " + current + "/Assets/P.cs:5)\nOther () (at Assets/O.cs:9)\n", false, current + "/Assets/P.cs", 5},
    {"Player.Update () (at Assets\\Sub\\P.cs:3)\n", false, "Assets/Sub/P.cs", 3},
    {"Player.Update () (at Assets/P.cs:x)\n", false, "Assets/P.cs", 0},
    {"Player.Update () (at Assets/P.cs:99999999999)\n", false, "Assets/P.cs", INT32_MAX},
    {"Player.Update ()\n", false, "", -1},
    {"Player.Update () (at Assets/P.cs\n", false, "", -1},
    {"", false, "", -1},
  };
  for (const Case& c : cases)
  {
    LabeledString path;
    // Rows without a complete "(at file:line)" expect the empty path and the -1 set here. A line
    // that is not a number gives 0 instead, and one too large for 32 bits stops at INT32_MAX.
    int32_t line = -1;
    EXPECT_EQ(c.searchedFurther, ExtractFileAndLineFromStackTrace(c.trace, line, path)) << c.trace;
    EXPECT_EQ(c.path, path.c_str()) << c.trace;
    EXPECT_EQ(c.line, line) << c.trace;
  }
  SetCurrentDirectory(previous);
}

TEST(StackTraceFrames, ParsingWalksFrameByFrame)
{
  const std::string trace = "A (at a.cs:1)\nB (at b.cs:22)\n";
  // The position is the cursor between calls: each success moves it past the frame just read, so
  // the same call yields a.cs, then b.cs, then false at the end of the text.
  size_t position = 0;
  int32_t line = 0;
  LabeledString path;
  ASSERT_TRUE(ParseStackTraceFrame(trace, position, line, path));
  EXPECT_EQ("a.cs", path);
  ASSERT_TRUE(ParseStackTraceFrame(trace, position, line, path));
  EXPECT_EQ("b.cs", path);
  EXPECT_EQ(22, line);
  EXPECT_FALSE(ParseStackTraceFrame(trace, position, line, path));
  // A start beyond the text must also answer false rather than read outside the string.
  size_t pastTheEnd = trace.size() + 5;
  EXPECT_FALSE(ParseStackTraceFrame(trace, pastTheEnd, line, path));
}
