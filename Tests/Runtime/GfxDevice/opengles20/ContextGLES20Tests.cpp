/*
 * Runs the ES 1.x and ES 2.0 context functions against the system's libraries, an emptied
 * entry-point table and a stubbed EGL call. The entry points live in the global gGLES table, which
 * a context needs filled by its loader before creation. Tests that change this table, the crash
 * filter or the quit flag put the old value back, since later tests share them. The last test
 * crashes a child process on purpose and judges it by the files it leaves behind.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include "PlatformDependent/Win/CrashReporter.h"
#include "PlatformDependent/Win/CrashSignals.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles20/ContextGLES20.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Runtime/GfxDevice/opengles20/GLESTestContext.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/RequiredComponent.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
// One row for each context kind, so that a single test body can run the same sequence through
// function pointers.
struct Kind
{
  const char* label;
  bool (*load)();
  bool (*create)(HWND);
  void (*destroy)();
  bool (*present)();
  const EGLContextRecord& (*record)();
};
const Kind kKinds[] = {
  {"ES 1.x", &LoadGLES11Library, &CreateContextGLES, &DestroyContextGLES, &PresentContextGLES, &GetContextRecordGLES},
  {"ES 2.0", &LoadGLES20Library, &CreateContextGLES20, &DestroyContextGLES20, &PresentContextGLES20,
   &GetContextRecordGLES20},
};

bool IsEmpty(const EGLContextRecord& record)
{
  return record.display == nullptr && record.config == nullptr && record.context == nullptr &&
         record.surface == nullptr;
}

bool Load(bool (*load)())
{
  // The loader's output is captured and dropped; callers look at the result alone.
  testing::internal::CaptureStdout();
  const bool loaded = load();
  testing::internal::GetCapturedStdout();
  return loaded;
}

// Every slot null: any EGL call would crash the test.
class NoLibraries : public testing::Test
{
protected:
  void SetUp() override
  {
    // The table is saved before value-initialisation sets its slots to null. TearDown puts it
    // back, because other tests in the process use the same table.
    m_Saved = gGLES;
    gGLES = GLESEntryPoints();
    CreateScreenManager();
  }
  void TearDown() override
  {
    ReleaseScreenManager();
    gGLES = m_Saved;
  }

private:
  GLESEntryPoints m_Saved;
};
}

TEST(ContextGLES, BothKindsCreatePresentDestroyAndCreateAgainHeadless)
{
  TestWindows windows(u"GLESContextWindow", &GLESTestWindowProc);
  HWND window = windows.Make(0, 0, 64, 64);
  for (const Kind& kind : kKinds)
  {
    SCOPED_TRACE(kind.label);
    if (!Load(kind.load))
      BRIMO_REQUIRE_COMPONENT(kMissingGLES);
    // Round 0 ends without a destroy, so round 1 creates over a live context; only then is the
    // context released and the record checked.
    for (int32_t round = 0; round < 2; ++round)
    {
      testing::internal::CaptureStdout();
      const bool created = kind.create(window);
      const std::string log = testing::internal::GetCapturedStdout();
      if (!created && log.find("eglInitialize failed") != std::string::npos)
      {
        // A failed creation can leave the display in the record, so it is released before the test
        // gives up on this machine.
        kind.destroy();
        BRIMO_REQUIRE_COMPONENT(kMissingEGL);
      }
      ASSERT_TRUE(created) << log;
      const std::string version = reinterpret_cast<const char*>(GLES_CALL(glGetString)(GL_VERSION));
      if (kind.create == &CreateContextGLES)
        EXPECT_EQ(0u, version.find("OpenGL ES-CM 1.1")) << version;
      else
        EXPECT_EQ(0u, version.find("OpenGL ES ")) << version;
      // The surface is the window's size, with 8-bit colour.
      GLint viewport[4] = {};
      GLES_CALL(glGetIntegerv)(GL_VIEWPORT, viewport);
      EXPECT_EQ(64, viewport[2]);
      EXPECT_EQ(64, viewport[3]);
      // 128/255 is exactly representable in an 8-bit channel, which allows the read-back below to
      // be compared without a tolerance.
      GLES_CALL(glClearColor)(1.0f, 128.0f / 255.0f, 0.0f, 1.0f);
      GLES_CALL(glClear)(GL_COLOR_BUFFER_BIT);
      uint8_t rgba[4] = {};
      GLES_CALL(glReadPixels)(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      EXPECT_EQ((std::vector<int>{255, 128, 0, 255}), (std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]}));
      EXPECT_TRUE(kind.present());
      if (round == 0)
        continue;  // the second creation replaces the first
      kind.destroy();
      EXPECT_TRUE(IsEmpty(kind.record()));
      EXPECT_EQ(EGL_NO_CONTEXT, GLES_CALL(eglGetCurrentContext)());
    }
  }
}

namespace
{
int32_t EarlierCrashFilter(const CrashContext&) { return 0; }

// The filter a crash would reach now.
CrashFilter CurrentCrashFilter()
{
  // Setting a filter returns the previous one, so the current filter is read by swapping in null
  // and putting the result straight back.
  const CrashFilter current = SetCrashFilter(nullptr);
  SetCrashFilter(current);
  return current;
}
}

// The ES 2.0 context's crash filter goes with the context: a crash after it
// is destroyed reaches the filter that was there before, not a stack walk
// over a context that no longer exists.
TEST(ContextGLES, TheES20CrashFilterLeavesWithItsContext)
{
  TestWindows windows(u"GLESCrashFilterWindow", &GLESTestWindowProc);
  HWND window = windows.Make(0, 0, 64, 64);
  if (!Load(&LoadGLES20Library))
    BRIMO_REQUIRE_COMPONENT(kMissingGLES);
  // A known filter goes in first, so that what the context restores can be recognised by its
  // address.
  const CrashFilter original = SetCrashFilter(&EarlierCrashFilter);
  testing::internal::CaptureStdout();
  const bool created = CreateContextGLES20(window);
  const std::string log = testing::internal::GetCapturedStdout();
  if (!created)
  {
    // The context goes before the original filter is set, because destroying it puts a filter back
    // as well.
    DestroyContextGLES20();
    SetCrashFilter(original);
    if (log.find("eglInitialize failed") != std::string::npos)
      BRIMO_REQUIRE_COMPONENT(kMissingEGL);
    FAIL() << log;
  }
  EXPECT_EQ(&GLES20CrashFilter, CurrentCrashFilter());
  DestroyContextGLES20();
  EXPECT_EQ(&EarlierCrashFilter, CurrentCrashFilter());
  SetCrashFilter(original);
}

// With a null table, reaching an EGL function would crash, so finishing this test proves that
// neither the missing window nor the empty records lead to a call.
TEST_F(NoLibraries, WithoutAWindowES20LogsItsErrorAndES11StaysSilentWithNoEGLCall)
{
  LogCapture capture;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(InitContextGLES());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(capture.TakeEntries().empty());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(InitContextGLES20());
  testing::internal::GetCapturedStdout();
  const std::vector<LogCapture::Entry> entries = capture.TakeEntries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_NE(std::string::npos, entries[0].message.find("gles20: Can't initialize because HWND not set up"));
  // Destroying empty records makes no call either.
  DestroyContextGLES();
  DestroyContextGLES20();
  EXPECT_TRUE(IsEmpty(GetContextRecordGLES20()));
}

TEST(ContextGLES, AFailedStepLogsItsTextRestoresTheQuitFlagAndKeepsWhatWasMade)
{
  if (!Load(&LoadGLES20Library))
    BRIMO_REQUIRE_COMPONENT(kMissingGLES);
  // Restores the slot and the flag however the test ends.
  struct Script
  {
    // Initialised when script is constructed, which is before the slot is overwritten below.
    void* chooseConfig = gGLES.functions[kGLES_eglChooseConfig];
    ~Script()
    {
      DestroyContextGLES20();
      gGLES.functions[kGLES_eglChooseConfig] = chooseConfig;
      gQuitRequested = false;
    }
  } script;
  gGLES.functions[kGLES_eglChooseConfig] = reinterpret_cast<void*>(
    +[](EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*) -> EGLBoolean { return EGL_FALSE; });
  // Running with both flag values tells restoring the flag from merely clearing or setting it.
  for (bool quitting : {false, true})
  {
    gQuitRequested = quitting;
    testing::internal::CaptureStdout();
    const bool created = CreateContextGLES20(nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    if (log.find("eglInitialize failed") != std::string::npos)
      BRIMO_REQUIRE_COMPONENT(kMissingEGL);
    EXPECT_FALSE(created);
    EXPECT_EQ("eglChooseConfig failed\n", log);
    EXPECT_EQ(quitting, gQuitRequested);
    EXPECT_NE(nullptr, GetContextRecordGLES20().display) << "the display stays until the next destroy";
    DestroyContextGLES20();
    EXPECT_TRUE(IsEmpty(GetContextRecordGLES20()));
  }
}

namespace
{
// Volatile, so the compiler cannot see a constant null address and drop or replace the faulting
// write.
volatile uintptr_t gAddressZero = 0;

CrashTime FixedTime()
{
  // The two values add up to 1362301507, which is 09:05:07 UTC. A fixed time makes the folder name
  // predictable; the name checked below carries the even second, 090506.
  return CrashTime{1362301507 - 3600, 3600};
}

// Not inlined, so that the function keeps a frame of its own whose name can be found in the logged
// stack. It runs in the death test's child process, so the redirected output and the handlers need
// no undoing.
__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashWithTheES20Context(const std::string& base)
{
  const int logFd = open((base + "/log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(logFd, STDOUT_FILENO);
  static CrashReporter reporter(nullptr, "Test Game", "1.0", base.c_str(), FixedTime);
  reporter.SetCrashCallback(nullptr, true);
  // The reporter is installed before the context, so the ES 2.0 filter is put in front of it and
  // has to pass the crash on.
  reporter.Install();
  LoadGLES20Library();
  CreateContextGLES20(nullptr);
  *reinterpret_cast<volatile int*>(gAddressZero) = 1;
}
}

TEST(ContextGLES20DeathTest, ACrashLogsTheStackThenThePlayersHandlerWritesItsFolder)
{
  TemporaryFolder folder;
  const std::string base(folder.Path());
  EXPECT_EXIT(CrashWithTheES20Context(base), testing::KilledBySignal(SIGSEGV), "");
  const std::string log = ReadWholeFile(base + "/log.txt");
  const size_t crash = log.find("Crash!!!\n");
  ASSERT_NE(std::string::npos, crash) << log;
  // Both searches start at the crash line, so a stack block logged earlier would not count.
  const size_t start = log.find("\n========== Outputing stack ==================\n\n", crash);
  const size_t end = log.find("\n========== End of Outputing stack ===========\n\n", crash);
  ASSERT_NE(std::string::npos, start);
  ASSERT_NE(std::string::npos, end);
  EXPECT_NE(std::string::npos, log.substr(start, end - start).find("CrashWithTheES20Context")) << log;
  // The closing line shows that the report was written through to its end before the process died.
  EXPECT_NE(std::string::npos, ReadWholeFile(base + "/Crash_2013-03-03_090506/error.log").find("[end of error.log]"));
}
