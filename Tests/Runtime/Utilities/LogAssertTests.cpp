/*
 * Checks the logger by what reaches its outputs: the log file, the cleaned log, the sinks and the
 * callback. LogTest redirects standard output into a fresh file for each test, and the tests read
 * that file back and mostly compare its whole text, so an extra or missing line counts as a
 * failure. The callback and sink are plain functions that leave what they receive in globals,
 * which the tests reset before use. The hooks, the path and the redirection belong to the process,
 * so TearDown undoes them after each test.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // Returns an empty string for a file that doesn't exist, so a comparison with "" can't tell a
  // missing file from an empty one.
  std::string ReadFile(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Names of parameterized tests contain a slash, as in "Name/0", which would otherwise be read as
  // a folder. The process id keeps test programs running at the same time apart.
  std::string TempPath(std::string name)
  {
    for (char& c : name)
      c = c == '/' ? '_' : c;
    return testing::TempDir() + "brimo_log_" + std::to_string(getpid()) + "_" + name;
  }

  // Sends the log into a fresh file for the test and puts every hook back after.
  class LogTest : public testing::Test
  {
  protected:
    // The order matters: the environment variable would replace the path, so it goes first. An old
    // file is removed before the redirection, so that the log starts empty, and the path has to be
    // known before the redirection opens it.
    void SetUp() override
    {
      unsetenv("BRIMO_LOG_FILE");
      m_Path = TempPath(testing::UnitTest::GetInstance()->current_test_info()->name());
      unlink(m_Path.c_str());
      InitLogFilePath(m_Path.c_str());
      RedirectStdOutToLogFile();
    }
    // Also runs when an ASSERT has ended the test early, so tests needn't clean up the hooks
    // themselves. The log is closed first, before its path is cleared and the file removed.
    void TearDown() override
    {
      CloseLogFile();
      InitLogFilePath("");
      SetPlayerLogSettingQuery(nullptr);
      SetLogCallback(nullptr);
      SetLogPreprocessCallback(nullptr);
      SetCleanedLogFile(nullptr);
      CleanupLogSinks();
      unlink(m_Path.c_str());
    }
    std::string Log() const { return ReadFile(m_Path); }

    std::string m_Path;
  };

  // One call of LogMessage and the complete text the log file must hold afterwards.
  struct EntryCase
  {
    const char* message;
    int32_t errorNum;
    const char* expected;
  };

  class LogEntryFormat : public LogTest, public testing::WithParamInterface<EntryCase> {};

  // The test framework finds this by its name and parameter type and uses it to print a case. It
  // gives the message's length instead of its text, which can be empty or contain line breaks.
  void PrintTo(const EntryCase& c, std::ostream* out) { *out << "error" << c.errorNum << "_length" << strlen(c.message); }

  struct Seen
  {
    std::string message;
    std::string stackTrace;
    int32_t type = -1;
    int32_t calls = 0;
  };
  Seen gSeen;

  // Keeps copies of the strings and then logs an error itself. That nested entry must be dropped:
  // passed on, it would call this function again without end.
  void RecordingCallback(const char* message, const char* stackTrace, int32_t type)
  {
    gSeen.message = message;
    gSeen.stackTrace = stackTrace;
    gSeen.type = type;
    ++gSeen.calls;
    ErrorString("logged from inside the callback");
  }

  std::vector<std::pair<LogType, std::string>> gSinkEntries;
  // The 2 marks the format parameter, and the 0 says that the arguments arrive as a va_list, so
  // the compiler checks only the format. GCC doesn't accept the attribute in this place on a
  // definition, hence the separate declaration.
  void RecordingSink(LogType type, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // Formats at once, because args is valid only during the call. Texts above 255 characters are
  // cut.
  void RecordingSink(LogType type, const char* format, va_list args)
  {
    char buffer[256];
    vsnprintf(buffer, sizeof(buffer), format, args);
    gSinkEntries.emplace_back(type, buffer);
  }
}

TEST_P(LogEntryFormat, WritesTwoLineEntryWithFileAndLine)
{
  const EntryCase& c = GetParam();
  LogMessage(c.message, c.errorNum, "f", 1, kLogModeError);
  EXPECT_EQ(c.expected, Log());
}

// The number appears only when it isn't zero: 7 adds "Error: 7", 0 adds nothing. An empty message
// still gives a complete entry.
INSTANTIATE_TEST_SUITE_P(Log, LogEntryFormat, testing::Values(
  EntryCase{"Hello", 0, "Hello\n \n(Filename: f Line: 1)\n\n"},
  EntryCase{"Hello", 7, "Hello\n \n(Error: 7 Filename: f Line: 1)\n\n"},
  EntryCase{"two\nlines", 0, "two\nlines\n \n(Filename: f Line: 1)\n\n"},
  EntryCase{"", 0, "\n \n(Filename: f Line: 1)\n\n"}));

TEST(LogMode, MapsModeBitsToLogTypeAndOutputKind)
{
  // The two mappings are checked separately because they rank the bits differently: 0x3 is an
  // error by type but an assert by output kind, and 0 is a plain log by type but goes to the error
  // output.
  struct { int32_t mode; LogType type; LogOutputKind kind; } cases[] = {
    {kLogModeError, kLogTypeError, kLogOutputError},
    {kLogModeAssert, kLogTypeAssert, kLogOutputAssert},
    {kLogModeLog, kLogTypeLog, kLogOutputLog},
    {kLogModeWarning, kLogTypeWarning, kLogOutputWarning},
    {kLogModeFatal, kLogTypeError, kLogOutputError},
    {kLogModeException, kLogTypeException, kLogOutputError},
    {kLogModeScriptError, kLogTypeError, kLogOutputLog},
    {0x20104, kLogTypeException, kLogOutputLog},
    {0x1000, kLogTypeWarning, kLogOutputError},
    {0x80, kLogTypeWarning, kLogOutputWarning},
    {0x3, kLogTypeError, kLogOutputAssert},
    {0, kLogTypeLog, kLogOutputError},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.type, LogModeToLogType(c.mode)) << std::hex << c.mode;
    EXPECT_EQ(c.kind, LogModeToOutputKind(c.mode)) << std::hex << c.mode;
  }
}

TEST_F(LogTest, CleanedLogGetsMessageWithErrorNumber)
{
  const std::string cleanedPath = m_Path + ".cleaned";
  FILE* cleaned = fopen(cleanedPath.c_str(), "w");
  ASSERT_NE(nullptr, cleaned);
  SetCleanedLogFile(cleaned);
  // Setting the same file again must not double the output: each message is expected once.
  SetCleanedLogFile(cleaned);
  LogMessage("Hello", 7, "f", 1, kLogModeError);
  LogMessage("Plain", 0, "f", 2, kLogModeLog);
  // The logger has to let go of the handle before it is closed here. Closing also flushes it, so
  // the file is complete when it is read back.
  SetCleanedLogFile(nullptr);
  fclose(cleaned);
  // The cleaned log leaves out file and line, and adds the error number only when it isn't zero.
  EXPECT_EQ("Hello (Error: 7)\n\nPlain\n\n", ReadFile(cleanedPath));
  unlink(cleanedPath.c_str());
}

TEST_F(LogTest, SinksGetLogTypeAndMessage)
{
  // The list outlives a single test, so entries from an earlier one are removed first.
  gSinkEntries.clear();
  AddLogSink(RecordingSink);
  WarningString("careful");
  LogMessage("bad", 3, "f", 1, kLogModeException);
  ASSERT_EQ(2u, gSinkEntries.size());
  EXPECT_EQ(kLogTypeWarning, gSinkEntries[0].first);
  EXPECT_EQ("careful\n\n", gSinkEntries[0].second);
  EXPECT_EQ(kLogTypeException, gSinkEntries[1].first);
  EXPECT_EQ("bad (Error: 3)\n\n", gSinkEntries[1].second);
}

TEST_F(LogTest, CallbackGetsEntryAndLogsFromItAreDropped)
{
  gSeen = Seen();
  SetLogCallback(RecordingCallback);
  WarningString("to the scripts");
  EXPECT_EQ(1, gSeen.calls);
  EXPECT_EQ("to the scripts", gSeen.message);
  // An entry logged without a trace gives the callback an empty string, not null, which
  // RecordingCallback couldn't copy.
  EXPECT_EQ("", gSeen.stackTrace);
  EXPECT_EQ(kLogTypeWarning, gSeen.type);
  EXPECT_EQ(std::string::npos, Log().find("inside the callback"));
  EXPECT_NE(std::string::npos, Log().find("to the scripts"));

  // The mark is cleared after the entry: the next one is written.
  ErrorString("next");
  EXPECT_EQ(2, gSeen.calls);
}

TEST_F(LogTest, CallbackStaysOnMainThreadUnlessAllowed)
{
  gSeen = Seen();
  SetLogCallback(RecordingCallback);
  // Joining at once means that the worker has finished before gSeen and the file are read.
  std::thread([] { ErrorString("from a worker"); }).join();
  // Only the callback is held back on other threads. The entry itself still reaches the log.
  EXPECT_EQ(0, gSeen.calls);
  EXPECT_NE(std::string::npos, Log().find("from a worker"));

  SetLogCallback(RecordingCallback, true);
  std::thread([] { ErrorString("from a worker again"); }).join();
  EXPECT_EQ(1, gSeen.calls);
  EXPECT_EQ("from a worker again", gSeen.message);
}

TEST_F(LogTest, WriteLogEntryHandsProcessedTraceToCallbackAndRawTraceToLog)
{
  gSeen = Seen();
  SetLogCallback(RecordingCallback);
  // The two traces go separate ways: "processed" to the callback and the raw frame to the file.
  WriteLogEntry("Boom", "processed", "raw frame\n", 0, "Script.cs", 12, 0x20104);
  EXPECT_EQ("processed", gSeen.stackTrace);
  EXPECT_EQ(kLogTypeException, gSeen.type);
  EXPECT_EQ("Boom\nraw frame\n \n(Filename: Script.cs Line: 12)\n\n", Log());
}

TEST_F(LogTest, PreprocessCallbackRewritesMessageTraceAndFile)
{
  // The callback may change the three strings in place before the entry is written. It isn't given
  // the line number, which therefore stays 5 next to the replaced file name.
  SetLogPreprocessCallback([](LabeledString& message, LabeledString& stackTrace, LabeledString& file) {
    message += "!";
    stackTrace = "at Script\n";
    file = "Script.cs";
  });
  LogMessage("Hi", 0, "engine.cpp", 5, kLogModeLog);
  EXPECT_EQ("Hi!\nat Script\n \n(Filename: Script.cs Line: 5)\n\n", Log());
}

TEST_F(LogTest, RedirectionCarriesPrintfAndStandardError)
{
  LogPrintf("plain %d\n", 42);
  printf("from printf\n");
  fprintf(stderr, "from stderr\n");
  // Comparing the whole text means that the three ways of writing must share one file and keep the
  // order of the calls.
  EXPECT_EQ("plain 42\nfrom printf\nfrom stderr\n", Log());
}

TEST_F(LogTest, RedirectionIntoMissingFolderStaysOnStandardOutput)
{
  // Undoes the redirection made by SetUp, so the test starts from the ordinary standard output.
  CloseLogFile();
  struct stat before {};
  ASSERT_EQ(0, fstat(STDOUT_FILENO, &before));
  InitLogFilePath((m_Path + ".missing/dir/log.txt").c_str());
  EXPECT_EQ(stdout, RedirectStdOutToLogFile());
  struct stat after {};
  ASSERT_EQ(0, fstat(STDOUT_FILENO, &after));
  // Inode and device together identify the file behind a descriptor. If both are unchanged, the
  // failed redirection has left standard output where it was.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_dev, after.st_dev);
}

TEST_F(LogTest, LogFileHandleFollowsThePlayerSettings)
{
  CloseLogFile();
  // Static, because the query is a lambda without captures and can't reach ordinary locals. The
  // counter is set to zero by hand since it keeps its value if the test is repeated.
  static PlayerLogSetting setting;
  static int32_t queries;
  queries = 0;
  SetPlayerLogSettingQuery([] { ++queries; return setting; });

  setting = kPlayerLogSettingsNotLoaded;
  EXPECT_EQ(stdout, GetLogFileHandle());
  EXPECT_EQ(stdout, GetLogFileHandle());
  EXPECT_EQ(2, queries);   // not remembered while the settings are missing
  LogPrintf("early\n");

  setting = kPlayerLogOn;
  LogPrintf("late\n");
  EXPECT_EQ(stdout, GetLogFileHandle());
  // The log and the count are taken before closing, while the checks follow after it: the test
  // framework reports failures on standard output, which is the log file until then.
  const std::string log = Log();
  const int32_t queriesWhenRedirected = queries;
  CloseLogFile();
  // Two direct calls and "early" ask once each, and "late" asks a fourth time and redirects. The
  // handle request after that uses the remembered answer.
  EXPECT_EQ(4, queriesWhenRedirected);   // remembered once redirected
  // What was logged before the settings were read comes first in the file.
  EXPECT_EQ("early\nlate\n", log);

  setting = kPlayerLogOff;
  LogPrintf("off\n");
  // With logging off the text doesn't reach the file, which keeps its two lines.
  EXPECT_EQ("early\nlate\n", Log());
}

TEST(LogFilePath, EnvironmentReplacesOnlyANonEmptyPath)
{
  // A null env means that the variable isn't set at all, as opposed to being set to an empty text.
  // Both leave the path alone.
  struct { const char* path; const char* env; const char* expected; } cases[] = {
    {"a.txt", "b.txt", "b.txt"},
    {"", "b.txt", ""},
    {"a.txt", "", "a.txt"},
    {"a.txt", nullptr, "a.txt"},
  };
  for (const auto& c : cases)
  {
    if (c.env != nullptr)
      setenv("BRIMO_LOG_FILE", c.env, 1);
    else
      unsetenv("BRIMO_LOG_FILE");
    EXPECT_EQ(c.expected, InitLogFilePath(c.path));
    EXPECT_EQ(c.expected, GetLogFilePath());
  }
  // This test doesn't use the LogTest fixture, so it has to clear the variable and the path
  // itself.
  unsetenv("BRIMO_LOG_FILE");
  InitLogFilePath("");
}

TEST_F(LogTest, MultilineTextSkipsEmptyLines)
{
  // Carriage returns are dropped along with the empty lines, and the last line gets a line break
  // it didn't have. A text of only "\n" writes nothing.
  LogMultilineText("a\r\n\r\nb\n\n\nc");
  LogMultilineText("\n");
  EXPECT_EQ("a\nb\nc\n", Log());
}

TEST(FormatString, FormatsAndCutsAtBufferSize)
{
  EXPECT_EQ("x=5 y", FormatString("x=%d %s", 5, "y"));
  std::string longText(20000, 'q');
  // A longer result is cut without an error: 10239 characters and the terminator make 10240 bytes.
  EXPECT_EQ(10239u, FormatString("%s", longText.c_str()).size());
}
