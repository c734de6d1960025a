/*
 * Checks the table of native plug-ins with real libraries and a fake graphics device. A test
 * registers one or both libraries, sends device or render events through the table, and compares
 * the text each library kept about what reached it. The device is switched on with gDeviceExists
 * and counts its invalidations in gInvalidations; SetUp resets both, empties the table and clears
 * the journals.
 */
#include <gtest/gtest.h>
#include <string>
#include "Platform/Win32/ModuleLoader.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// A device the table can see or not; it counts state invalidations.
bool gDeviceExists = false;
int32_t gInvalidations = 0;
const PluginDeviceAccess kFakeDevice = {
  [] { return gDeviceExists; },
  [] { return reinterpret_cast<void*>(uintptr_t{0xbeef}); },
  [] { return int32_t{4}; },
  [] { ++gInvalidations; },
};

// The test plug-ins, real libraries loaded through the real loader.
class NativePluginTable : public testing::Test
{
protected:
  void SetUp() override
  {
    ForgetRegisteredPluginsForTests();
    SetPluginDeviceAccess(&kFakeDevice);
    gDeviceExists = false;
    gInvalidations = 0;
    for (const char* path : {BRIMO_TEST_NATIVE_PLUGIN, BRIMO_TEST_RENDER_ONLY_PLUGIN})
      Journal(path);  // starts empty
  }
  void TearDown() override
  {
    ForgetRegisteredPluginsForTests();
    SetPluginDeviceAccess(nullptr);
  }
  // What the plug-in at path has seen since the last look.
  static std::string Journal(const char* path)
  {
    // This goes to the loader directly and not through the table, so looking at a journal
    // registers nothing and sends no event.
    ModuleLoader& loader = GetModuleLoader();
    void* module = loader.LoadModule(path);
    auto journal = reinterpret_cast<const char* (*)()>(loader.FindModuleSymbol(module, "TestPluginJournal"));
    auto clear = reinterpret_cast<void (*)()>(loader.FindModuleSymbol(module, "TestPluginClearJournal"));
    // The text is copied before clear runs, because journal returns a pointer into the library's
    // own storage.
    std::string text = journal();
    clear();
    return text;
  }
};
}

TEST_F(NativePluginTable, LoadingTheSameLibraryTwiceRegistersItOnce)
{
  const int32_t first = LoadAndRegisterPlugin(BRIMO_TEST_NATIVE_PLUGIN);
  const int32_t other = LoadAndRegisterPlugin(BRIMO_TEST_RENDER_ONLY_PLUGIN);
  EXPECT_EQ(0, first);
  EXPECT_EQ(1, other);
  EXPECT_EQ(first, LoadAndRegisterPlugin(BRIMO_TEST_NATIVE_PLUGIN));
  EXPECT_EQ(2, GetRegisteredPluginCount());
}

TEST_F(NativePluginTable, ALibraryLoadedBeforeTheDeviceHearsOnlyLaterDeviceEvents)
{
  LoadAndRegisterPlugin(BRIMO_TEST_NATIVE_PLUGIN);
  EXPECT_EQ("", Journal(BRIMO_TEST_NATIVE_PLUGIN));
  // A journal entry holds the device pointer in hex, the device type and the event. The two calls
  // here give "device 0 0 1;" for the shutdown and "device 42 1 2;" for the reset.
  NotifyPluginsGraphicsDeviceEvent(nullptr, 0, kPluginDeviceShutdown);
  NotifyPluginsGraphicsDeviceEvent(reinterpret_cast<void*>(uintptr_t{0x42}), 1, kPluginDeviceBeforeReset);
  EXPECT_EQ("device 0 0 1;device 42 1 2;", Journal(BRIMO_TEST_NATIVE_PLUGIN));
  IssuePluginEvent(9);
  EXPECT_EQ("", Journal(BRIMO_TEST_NATIVE_PLUGIN)) << "no render events without a device";
  EXPECT_EQ(0, gInvalidations);
}

TEST_F(NativePluginTable, ALibraryLoadedWithADeviceGetsTheInitialEventAtOnce)
{
  gDeviceExists = true;
  LoadAndRegisterPlugin(BRIMO_TEST_NATIVE_PLUGIN);
  EXPECT_EQ("device beef 4 0;", Journal(BRIMO_TEST_NATIVE_PLUGIN));
  LoadAndRegisterPlugin(BRIMO_TEST_NATIVE_PLUGIN);
  EXPECT_EQ("", Journal(BRIMO_TEST_NATIVE_PLUGIN)) << "a second registration is no new load";
}

TEST_F(NativePluginTable, RenderEventsReachEveryLibraryBetweenInvalidationsAndDeviceEventsOnlyThoseWithTheEntry)
{
  gDeviceExists = true;
  LoadAndRegisterPlugin(BRIMO_TEST_RENDER_ONLY_PLUGIN);
  LoadAndRegisterPlugin(BRIMO_TEST_NATIVE_PLUGIN);
  EXPECT_EQ("", Journal(BRIMO_TEST_RENDER_ONLY_PLUGIN));
  // Drops the initial event this library got on registration. The shutdown below does not change
  // gDeviceExists, so render events still go out after it.
  Journal(BRIMO_TEST_NATIVE_PLUGIN);

  NotifyPluginsGraphicsDeviceEvent(nullptr, 4, kPluginDeviceShutdown);
  IssuePluginEvent(7);
  EXPECT_EQ("render 7;", Journal(BRIMO_TEST_RENDER_ONLY_PLUGIN));
  EXPECT_EQ("device 0 4 1;render 7;", Journal(BRIMO_TEST_NATIVE_PLUGIN));
  // One invalidation before and one after each library's render call make 2 x 2 = 4. The device
  // event adds none.
  EXPECT_EQ(4, gInvalidations);
}

TEST_F(NativePluginTable, ALibraryThatDoesNotLoadIsReportedAndNotListed)
{
  LogCapture log;
  EXPECT_EQ(-1, LoadAndRegisterPlugin("/nonexistent/Plugins/missing.so"));
  EXPECT_EQ(-1, RegisterPlugin(nullptr));
  EXPECT_EQ(0, GetRegisteredPluginCount());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Unable to load the native plugin '/nonexistent/Plugins/missing.so'"));
}
