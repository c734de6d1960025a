/*
 * Crashes child processes on purpose and checks what the reporter leaves behind: the crash folder,
 * error.log, report.ini, the copied log with its stack trace, and the message box or its absence.
 * The children die inside EXPECT_EXIT, while the parent reads the files they wrote into a
 * temporary folder. A fixed clock makes the folder name predictable. Further tests call the pieces
 * directly in this process: date text, stack dump, guarded steps and the stack tracer, which is
 * handed made-up registers and frames.
 */
#include "PlatformDependent/Win/CrashReporter.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/StackTracer.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/FakeWin32Backend.h"
#include "Tests/Support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// 2013-03-03 09:05:07 in a time zone one hour east of UTC.
CrashTime FixedTime()
{
  // The first figure is 08:05:07 UTC and the second the offset that makes it 09:05:07 local.
  // Seconds are rounded down to even, so the folders expected below end in 090506.
  return CrashTime{1362301507 - 3600, 3600};
}

std::string Utf16LeToAscii(const std::string& bytes)
{
  // Keeps the low byte of each pair, so 41 00 becomes "A"; a nonzero high byte gives '?'. The test
  // i + 1 < size() drops an odd last byte and, unlike size() - 1, does not wrap around on an empty
  // string.
  std::string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += bytes[i + 1] == 0 ? bytes[i] : '?';
  return text;
}

std::string OnlyEntryOf(const std::string& folder)
{
  // Stays empty when the folder cannot be opened or has no Crash_ entry. Other names, such as the
  // log's, are passed over; of several matches the last one read is returned.
  std::string found;
  if (DIR* dir = opendir(folder.c_str()))
  {
    while (dirent* entry = readdir(dir))
    {
      if (strncmp(entry->d_name, "Crash_", 6) == 0)
        found = entry->d_name;
    }
    closedir(dir);
  }
  return found;
}

// What a silent crash shows: no message box (a sanitizer may still have its say).
const auto kNoDialog = testing::Not(testing::HasSubstr("[box"));

// Read at run time, so the compiler cannot see the write is to address 0;
// the sanitizers must let the fault itself happen.
volatile uintptr_t gAddressZero = 0;

// Not inlined, so that the function keeps a frame of its own: the silent crash test looks for its
// name in the trace.
__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashByWritingToAddressZero()
{
  *reinterpret_cast<volatile int*>(gAddressZero) = 1;
}

// Each call takes a page of stack until there is none left.
__attribute__((noinline, no_sanitize("address", "undefined"))) int32_t Recurse(int32_t depth)
{
  // Volatile, so the compiler cannot drop the array; 256 KB of stack is gone after fewer than 64
  // such calls.
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  // Callers start at 1 and depth only grows, so the 0 that would stop it is not met. Adding
  // page[0] after the call leaves work to do on return, which keeps the recursion from being
  // turned into a loop.
  return depth == 0 ? 0 : Recurse(depth + 1) + page[0];
}

void CrashByRunningOutOfStack()
{
  Recurse(1);
}

void* RecurseOnThisThread(void*)
{
  Recurse(1);
  return nullptr;
}

// The same on an engine thread of its own, which the main thread waits for.
void CrashByRunningOutOfStackOnAWorker()
{
  // The small stack of 256 KB makes the overflow quick. Waiting keeps the process alive until the
  // worker's fault kills it; returning early would fail the death test, which expects SIGSEGV.
  Thread worker;
  worker.SetName("BrimoStackProbe");
  worker.Run(&RecurseOnThisThread, nullptr, 256 * 1024);
  worker.WaitForExit(false);
}

// The dying child: a reporter like the player's, its trace in a log file, and
// message boxes reported on standard error where the death test sees them.
void CrashWithReporter(const std::string& base, const std::string& log, bool silent, void (*crash)() = CrashByWritingToAddressZero)
{
  // Standard output goes to the log so that the trace printed there can be read afterwards.
  // Standard error is left alone because EXPECT_EXIT matches its pattern against it.
  int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(logFd, STDOUT_FILENO);
  FakeWin32Backend backend;
  backend.onMessageBox = [](const FakeWin32Backend::MessageBoxCall& box) {
    fprintf(stderr, "[box caption=%s]", box.caption.c_str());
  };
  // Static, so the crash callback below can use the path without a capture. The reporter is static
  // as well and takes its arguments once per process, which suits a child that crashes a single
  // time.
  static std::string logPath;
  logPath = log;
  static CrashReporter reporter(nullptr, "Test Game", "4.5.6", base.c_str(), FixedTime);
  reporter.SetCrashCallback([](const char* folder) { return CopyFileIntoCrashFolder(logPath.c_str(), folder); }, silent);
  reporter.Install();
  // This becomes File02 in report.ini, since the reporter lists its own error.log as File01.
  reporter.AddFile(log.c_str(), "Output log file");
  InstallInternalCrashHandler();
  crash();
}
}

TEST(CrashReporterDeathTest, AnUnwritableExecutableFolderMovesTheReportToTheUsersDataFolder)
{
  TemporaryFolder folder;
  const std::string base(folder.Path());
  // A file where the executable's folder should be: nothing can be made in it.
  const std::string blocked = base + "/not-a-folder";
  FILE* file = fopen(blocked.c_str(), "w");
  ASSERT_NE(nullptr, file);
  fclose(file);
  const std::string dataHome = base + "/data";
  // The block runs in the child, so neither the changed environment variable nor the signal
  // touches the test program. The folder expected below is built from the same dataHome.
  EXPECT_EXIT(
    {
      setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
      CrashWithReporter(blocked, base + "/log.txt", true);
    },
    testing::KilledBySignal(SIGSEGV), kNoDialog);
  const std::string crashFolder = dataHome + "/Brimo/Crashes/Crash_2013-03-03_090506";
  struct stat info{};
  ASSERT_EQ(0, stat(crashFolder.c_str(), &info));
  // Only the owner may enter or read the folder.
  EXPECT_EQ(0700u, info.st_mode & 0777u);
  // The closing line is the last thing in error.log, so finding it shows that the report was
  // written to its end.
  EXPECT_NE(std::string::npos, ReadWholeFile(crashFolder + "/error.log").find("== [end of error.log] =="));
}

TEST(CrashReporter, FolderIsNamedFromTheLocalStartTimeWithEvenSeconds)
{
  CrashReporter reporter(nullptr, "Game", "1.0", "/games/mine", FixedTime);
  EXPECT_EQ("Crash_2013-03-03_090506", reporter.GetFolderName());
  EXPECT_EQ("/games/mine/Crash_2013-03-03_090506/", reporter.GetCrashFolder());
}

TEST(CrashReporter, DateAndTimeTextIsLocalWithEvenSeconds)
{
  // The rows cover an odd second rounded down (07 to 06), a leap day in a century year, a time
  // before 1970 and a zone west of UTC. In the third, 1 - 3600 = -3599 s is 23:00:01 on the last
  // day of 1969, so negative times must round towards the earlier day.
  const std::pair<CrashTime, const char*> cases[] = {
    {{1362301507, 0}, "2013-03-03_090506"},
    {{951868799, 0}, "2000-02-29_235958"},
    {{1, -3600}, "1969-12-31_230000"},
    {{1362301507 + 7 * 3600, -7 * 3600}, "2013-03-03_090506"},
  };
  for (const auto& [time, text] : cases)
  {
    char buffer[64];
    SignalSafeText out(buffer, sizeof(buffer));
    AppendCrashDateTime(out, time);
    EXPECT_EQ(text, out.View());
  }
}

namespace
{
__attribute__((no_sanitize("address", "undefined"))) void FaultOnce(void*)
{
  *reinterpret_cast<volatile int*>(gAddressZero) = 1;
}

__attribute__((no_sanitize("address", "undefined"))) void SurviveAGuardedFault()
{
  // The marker on standard error shows when a fault reaches the filter.
  SetCrashFilter([](const CrashContext&) {
    fprintf(stderr, "[reported]");
    return kCrashExecuteHandler;
  });
  // The fault inside ends the step and control comes back here with false, so the child lives on
  // to print finished=0.
  const bool finished = RunCrashGuarded(FaultOnce, nullptr);
  fprintf(stderr, "[guarded step finished=%d]", finished ? 1 : 0);
  // Outside the guard a crash is the filter's again.
  FaultOnce(nullptr);
}
}

TEST(CrashSignalsDeathTest, AFaultInAGuardedStepEndsOnlyThatStep)
{
  // The [^[]* lets no other bracketed message stand between the two: after the guarded step is
  // reported as unfinished, the next marker has to be the filter's, from the unguarded fault that
  // kills the child.
  EXPECT_EXIT(SurviveAGuardedFault(), testing::KilledBySignal(SIGSEGV), "\\[guarded step finished=0\\][^[]*\\[reported\\]");
}

TEST(CrashReporter, StackDumpOfSixWordsIsOneFullLineAndOneOfTwoWords)
{
  // Memory is little-endian, so 0x64636261 is stored as 61 62 63 64 and shows as "abcd", while
  // 0x7f7e7d41 shows as "A}~." because 7f is not printable. Bytes outside the printable range
  // become dots.
  const uint32_t words[6] = {0x64636261, 0x00000001, 0x7f7e7d41, 0xffffff20, 0x44434241, 0x0a0d4645};
  const uint64_t address = reinterpret_cast<uint64_t>(words);
  char buffer[1024];
  SignalSafeText text(buffer, sizeof(buffer));
  AppendStackDump(text, address, 6);

  // The address is known only at run time, so the line prefixes are built here. A full line covers
  // four words, or 16 bytes. The second holds two, and the missing two are padded with 2 * 9 = 18
  // spaces to keep the text column aligned.
  char first[32], second[32];
  snprintf(first, sizeof(first), "0x%016llx: ", static_cast<unsigned long long>(address));
  snprintf(second, sizeof(second), "0x%016llx: ", static_cast<unsigned long long>(address + 16));
  EXPECT_EQ(std::string(first) + "64636261 00000001 7f7e7d41 ffffff20 abcd....A}~. ...\r\n" + second +
              "44434241 0a0d4645 " + std::string(18, ' ') + "ABCDEF..\r\n\r\n",
            text.View());
}

TEST(CrashReporter, UnreadableStackEndsTheDumpWithItsNote)
{
  // Mapping a page and giving it back yields an aligned address that no longer has memory behind
  // it, so the first read faults.
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, page);
  munmap(page, 4096);
  char buffer[256];
  SignalSafeText text(buffer, sizeof(buffer));
  AppendStackDump(text, reinterpret_cast<uint64_t>(page), 8);
  // The whole text is compared: a dump that fails at its first word leaves no line prefix before
  // the note.
  EXPECT_EQ("Exception encountered during stack dump.\r\n", text.View());
}

TEST(CrashReporterDeathTest, SilentCrashWritesTheFolderAndShowsNoDialog)
{
  TemporaryFolder folder;
  const std::string base(folder.Path());
  const std::string log = base + "/player_log.txt";
  EXPECT_EXIT(CrashWithReporter(base, log, true), testing::KilledBySignal(SIGSEGV), kNoDialog);

  const std::string crashFolder = base + "/Crash_2013-03-03_090506/";
  ASSERT_EQ("Crash_2013-03-03_090506", OnlyEntryOf(base));
  const std::string errorLog = ReadWholeFile(crashFolder + "error.log");
  EXPECT_EQ(0u, errorLog.find("Test Game [version: 4.5.6]\r\n\r\n"));
  EXPECT_NE(std::string::npos, errorLog.find(" caused an Access Violation (0xc0000005)\r\n  in module "));
  EXPECT_NE(std::string::npos, errorLog.find("Write to location 0000000000000000 caused an access violation.\r\n"));
  EXPECT_NE(std::string::npos, errorLog.find("\r\nContext:\r\nEDI:    0x"));
  EXPECT_NE(std::string::npos, errorLog.find("\r\nBytes at CS:EIP:\r\n"));
  EXPECT_NE(std::string::npos, errorLog.find("\r\n\r\nStack:\r\n0x"));
  EXPECT_NE(std::string::npos, errorLog.find("Module 1\r\n/"));
  EXPECT_NE(std::string::npos, errorLog.find("Error occurred at 2013-03-03_090506.\r\n"));
  const std::string end = "\r\n== [end of error.log] ==\r\n";
  // Compares the last match with the place where a closing line must start, so nothing may follow
  // it.
  EXPECT_EQ(errorLog.size() - end.size(), errorLog.rfind(end));

  const std::string index = ReadWholeFile(crashFolder + "report.ini");
  ASSERT_GE(index.size(), 2u);
  // FF FE is the byte order mark of little-endian UTF-16; it is cut off before the rest is turned
  // into ASCII.
  EXPECT_EQ("\xFF\xFE", index.substr(0, 2));
  EXPECT_EQ("[BrimoCrashHandler]\r\n"
            "AppName=Test Game\r\n"
            "Info=4.5.6\r\n"
            "FilesPath=" + crashFolder + "\r\n"
            "File01=" + crashFolder + "error.log|Error log\r\n"
            "Time=2013-03-03_090506\r\n"
            "File02=" + log + "|Output log file\r\n",
            Utf16LeToAscii(index.substr(2)));

  // The callback copied the log, which holds the trace down to the crashing function.
  const std::string copied = ReadWholeFile(crashFolder + "player_log.txt");
  // The markers are checked one by one because the frames between them depend on the build and the
  // system.
  EXPECT_NE(std::string::npos, copied.find("Crash!!!\n"));
  EXPECT_NE(std::string::npos, copied.find("========== OUTPUTING STACK TRACE"));
  EXPECT_NE(std::string::npos, copied.find("CrashByWritingToAddressZero"));
  EXPECT_NE(std::string::npos, copied.find("========== END OF STACKTRACE"));
}

TEST(CrashReporterDeathTest, RunningOutOfStackIsReportedFromTheAlternateStack)
{
  TemporaryFolder folder;
  const std::string base(folder.Path());
  EXPECT_EXIT(CrashWithReporter(base, base + "/log.txt", true, CrashByRunningOutOfStack), testing::KilledBySignal(SIGSEGV), kNoDialog);
  const std::string errorLog = ReadWholeFile(base + "/Crash_2013-03-03_090506/error.log");
  // An overflow and a bad write both arrive as SIGSEGV, so the reporter has to tell them apart.
  // The start of the log is printed on failure to show what it chose instead.
  EXPECT_NE(std::string::npos, errorLog.find(" caused a Stack Overflow (0xc00000fd)")) << errorLog.substr(0, 300);
  EXPECT_EQ(std::string::npos, errorLog.find("caused an access violation"));
  EXPECT_NE(std::string::npos, errorLog.find("== [end of error.log] =="));
}

// Every engine thread has an alternate signal stack of its own: without it a
// worker that runs out of stack dies with no trace and no folder.
TEST(CrashReporterDeathTest, AWorkerRunningOutOfStackLeavesTheTraceInTheLogAndTheFolder)
{
  TemporaryFolder folder;
  const std::string base(folder.Path());
  const std::string log = base + "/player_log.txt";
  EXPECT_EXIT(CrashWithReporter(base, log, true, CrashByRunningOutOfStackOnAWorker), testing::KilledBySignal(SIGSEGV),
              kNoDialog);
  const std::string crashFolder = base + "/Crash_2013-03-03_090506/";
  // The fault happens on the worker, yet the report must be as complete as one from the main
  // thread.
  const std::string errorLog = ReadWholeFile(crashFolder + "error.log");
  EXPECT_NE(std::string::npos, errorLog.find(" caused a Stack Overflow (0xc00000fd)")) << errorLog.substr(0, 300);
  const std::string copied = ReadWholeFile(crashFolder + "player_log.txt");
  EXPECT_NE(std::string::npos, copied.find("Crash!!!\n")) << copied.substr(0, 300);
  EXPECT_NE(std::string::npos, copied.find("========== OUTPUTING STACK TRACE"));
  EXPECT_NE(std::string::npos, copied.find("Recurse"));
  EXPECT_NE(std::string::npos, copied.find("========== END OF STACKTRACE"));
}

TEST(CrashReporterDeathTest, CrashThatIsNotSilentTellsTheUser)
{
  TemporaryFolder folder;
  const std::string base(folder.Path());
  // The caption comes from the fake message box, which prints it on the child's standard error; no
  // real dialog opens.
  EXPECT_EXIT(CrashWithReporter(base, base + "/log.txt", false), testing::KilledBySignal(SIGSEGV), "\\[box caption=Oops!\\]");
}

namespace
{
// Collects the tracer's output in a string, so a test can search it after the walk.
class RecordingTracer : public StackTracer
{
public:
  RecordingTracer() : StackTracer(kStackTracerAllOptions, nullptr, getpid()) {}
  std::string text;

protected:
  void Output(const char* line) override { text += line; }
};

__attribute__((noinline)) void ReturnAddressTarget()
{
  // The empty asm statement keeps the compiler from treating the function as one without effects.
  // Only its address is used, as a return address with a name to look up.
  asm volatile("");
}
}

TEST(StackTracer, FramePointerChainIntoUnreadableMemoryEndsQuietly)
{
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, page);
  munmap(page, 4096);
  // A frame whose saved frame pointer leads nowhere: one return address, then the end.
  // A call through a bad pointer: the return address on the stack, and a
  // saved frame pointer that leads nowhere.
  uint64_t stack[4] = {reinterpret_cast<uint64_t>(&ReturnAddressTarget) + 1, 0, 0, 0};
  // On x86-64 the first word is the caller's saved frame pointer and the second the return
  // address. Following the first leads into the unmapped page, where the walk must stop without
  // crashing.
  uint64_t frame[2] = {reinterpret_cast<uint64_t>(page) + 64, 0};
  ucontext_t context{};
  // The registers pose as a call to address 0x10: nothing has run there yet, so the return address
  // is still on top of the stack, where RSP points. RBP still belongs to the caller's frame.
  context.uc_mcontext.gregs[REG_RIP] = 0x10;
  context.uc_mcontext.gregs[REG_RBP] = static_cast<greg_t>(reinterpret_cast<uint64_t>(frame));
  context.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(reinterpret_cast<uint64_t>(stack));

  RecordingTracer tracer;
  EXPECT_TRUE(tracer.WalkFramePointers(&context));
  // The bad address comes first, with placeholders for everything unknown. The caller found
  // through RSP follows by name.
  EXPECT_EQ(0u, tracer.text.find("(0x0000000000000010) ((module-name not available)): (filename not available): (function-name not available)\n"))
    << tracer.text;
  EXPECT_NE(std::string::npos, tracer.text.find("ReturnAddressTarget")) << tracer.text;
  EXPECT_EQ(std::string::npos, tracer.text.find("ERROR")) << tracer.text;
}

TEST(StackTracer, ManagedCodeIsNamedByTheScriptingHostsLookup)
{
  // Knows the single address 0x20 and declines any other by returning false.
  SetManagedMethodLookup([](uint64_t address, char* out, size_t capacity) {
    if (address != 0x20)
      return false;
    snprintf(out, capacity, "Game.Player:Update ()");
    return true;
  });
  StackFrameEntry entry{};
  RecordingTracer tracer;
  tracer.DescribeAddress(0x20, false, nullptr, entry);
  // The lookup is shared by the whole process, so it is taken out again before later tests
  // describe addresses.
  SetManagedMethodLookup(nullptr);
  EXPECT_STREQ("Mono JIT code", entry.moduleName);
  EXPECT_STREQ("Game.Player:Update ()", entry.name);
}
