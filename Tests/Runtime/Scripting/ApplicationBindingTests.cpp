// The application, preference, layer and system-information bindings as
// scripts see them: streaming answers from the build settings, the quit flag,
// the frame loop's facts, the script log callback, permissions, preferences
// in the registry, layer names and the graphics capabilities.
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "Platform/Win32/Registry.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/VersionNumber.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
  typedef std::vector<std::string> Lines;

  // A manager of class T with its defaults in its slot while the holder lives.
  template<class T>
  class SlotManager
  {
  public:
    explicit SlotManager(int32_t slot) : m_Slot(slot)
    {
      m_Manager = static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      SetManagerInSlot(slot, m_Manager);
    }
    ~SlotManager()
    {
      SetManagerInSlot(m_Slot, nullptr);
      DeleteObject(m_Manager);
    }
    T* operator->() const { return m_Manager; }

  private:
    int32_t m_Slot;
    T* m_Manager;
  };

  class ApplicationBindings : public ScriptBehaviourTest
  {
  protected:
    void SetUp() override
    {
      ScriptBehaviourTest::SetUp();
      if (HasFatalFailure())
        return;
      m_Fixtures = GameClass("BrimoTests", "ApplicationFixtures");
      ASSERT_NE(nullptr, m_Fixtures);
      m_Log.TakeEntries();
    }

    std::string Call(const char* method, std::vector<void*> args = {})
    {
      return CallStaticString(m_Fixtures, method, args.data(), int32_t(args.size()));
    }

    Lines Logged()
    {
      Lines lines;
      for (LogCapture::Entry& entry : m_Log.TakeEntries())
        lines.push_back((entry.type == kLogTypeLog ? "" : "error: ") + entry.message);
      return lines;
    }

    MonoClass* m_Fixtures = nullptr;
  };
}

TEST_F(ApplicationBindings, PlayerFactsAndSettingsTexts)
{
  EXPECT_EQ("True,WindowsPlayer,ReachableViaLocalAreaNetwork,3.5.6f4,True,0,,", Call("Facts"));

  SlotManager<PlayerSettings> settings(kPlayerSettingsSlot);
  BuildSettings build(kMemBaseObject, kCreateObjectDefault);
  build.m_Version = "3.4.2f3";
  build.PostLoad(kPostLoadFromFile);
  SetManagerInSlot(kBuildSettingsSlot, &build);
  const std::string expected = "True,WindowsPlayer,ReachableViaLocalAreaNetwork,3.5.6f4,True," +
                               std::to_string(int32_t(VersionStringToNumber("3.4.2f3"))) + ",,";
  EXPECT_EQ(expected, Call("Facts"));
  SetManagerInSlot(kBuildSettingsSlot, nullptr);
}

// Streaming answers follow the build settings' scene list: index -1 and the
// level count are out, the last index and a name in any case are in.
TEST_F(ApplicationBindings, StreamingAnswersFollowTheBuildSettings)
{
  BuildSettings build(kMemBaseObject, kCreateObjectDefault);
  build.levels = {"Assets/Main.scene", "Assets/Scenes/Second.scene"};
  build.PostLoad(kPostLoadFromFile);
  SetManagerInSlot(kBuildSettingsSlot, &build);
  EXPECT_EQ("0,1,1,0,1,True,False,True,False", Call("Streaming"));
  SetManagerInSlot(kBuildSettingsSlot, nullptr);
  EXPECT_EQ("0,0,0,0,1,False,False,False,False", Call("Streaming"));
}

TEST_F(ApplicationBindings, QuitAndCancelQuitSetTheInputManagersFlag)
{
  bool cancel = false;
  EXPECT_EQ("", Call("QuitThenCancel", {&cancel}));  // no input manager: nothing happens
  SlotManager<InputManager> input(kInputManagerSlot);
  Call("QuitThenCancel", {&cancel});
  EXPECT_TRUE(input->GetShouldQuit());
  cancel = true;
  Call("QuitThenCancel", {&cancel});
  EXPECT_FALSE(input->GetShouldQuit());
}

TEST_F(ApplicationBindings, FrameRateAndRunInBackgroundReachTheLoop)
{
  SlotManager<PlayerSettings> settings(kPlayerSettingsSlot);
  const int32_t before = GetTargetFrameRate();
  int32_t rate = 30;
  bool run = true;
  EXPECT_EQ("30,True", Call("SetLoopFacts", {&rate, &run}));
  EXPECT_EQ(30, GetTargetFrameRate());
  EXPECT_TRUE(GetRunInBackground());
  rate = -1;
  run = false;
  EXPECT_EQ("-1,False", Call("SetLoopFacts", {&rate, &run}));
  EXPECT_FALSE(GetRunInBackground());
  SetTargetFrameRate(before);
}

// The script's callback sees every entry while registered, external calls
// included, and nothing once it is taken away.
TEST_F(ApplicationBindings, TheScriptLogCallbackSeesEntriesWhileRegistered)
{
  for (bool threaded : {false, true})
  {
    SCOPED_TRACE(threaded);
    EXPECT_EQ("Log:hello|Log:External Call: show(1,\"a\\\"b\",null);|Log:External Call: go();",
              Call("LogThroughCallback", {&threaded}));
  }
}

// A thread the forwarder attaches for a script's threaded callback leaves
// the runtime with the call; a thread attached already stays attached.
TEST_F(ApplicationBindings, TheThreadedLogForwarderDetachesTheThreadsItAttached)
{
  MonoDomain* root = mono_get_root_domain();
  EXPECT_EQ("", Call("StartThreadedLogCallback"));
  std::thread([] {
    LogString("from a foreign thread");
    EXPECT_EQ(nullptr, mono_domain_get());
    EXPECT_FALSE(IsThreadKnownToScriptRuntime());
  }).join();
  std::thread([root] {
    ASSERT_NE(0u, AttachThreadToScriptDomain(root));
    LogString("from an attached thread");
    EXPECT_EQ(root, mono_domain_get());
    EXPECT_TRUE(DetachThreadFromScriptDomain());
    EXPECT_EQ(nullptr, mono_domain_get());
  }).join();
  EXPECT_EQ("Log:from a foreign thread|Log:from an attached thread", Call("StopThreadedLogCallback"));
}

TEST_F(ApplicationBindings, GrantedAuthorizationCompletesAtOnce)
{
  EXPECT_EQ("True,True,False", Call("Authorization"));
}

TEST_F(ApplicationBindings, PreferencesAreStoredPerProductAndKeepTheirKind)
{
  TemporaryFolder registry;
  SetRegistryRootFolder(registry.Path());
  {
    SlotManager<PlayerSettings> settings(kPlayerSettingsSlot);
    settings->companyName = "Maker";
    settings->productName = "Game";
    // A string under "count" reads as the default for GetInt and the other way round.
    EXPECT_EQ("7,0.5,Zoë,-3,none,2.5,True|False,True|False", Call("Prefs"));
  }
  // Without settings there is no key to store under: the script is told.
  EXPECT_EQ("PlayerPrefsException: Could not store preference value", Call("PrefsWithoutSettings"));
  SetRegistryRootFolder("");
}

TEST_F(ApplicationBindings, LayerNamesAndIndices)
{
  RegisterLayer(31, "AppTop");
  EXPECT_EQ("AppTop,31,-1,[],[],5", Call("Layers"));
  EXPECT_EQ((Lines{"error: Layer index out of bounds", "error: Layer index out of bounds"}), Logged());
}

TEST_F(ApplicationBindings, GraphicsFactsComeFromTheCapabilities)
{
  GraphicsCaps& caps = GetGraphicsCaps();
  const GraphicsCaps saved = caps;
  caps.rendererString = "GeForce GTX 560M/PCIe/SSE2";
  caps.vendorString = "NVIDIA Corporation";
  caps.driverVersionString = "OpenGL 2.1";
  caps.vendorID = 0x10DE;
  caps.rendererID = 0x1251;
  caps.shaderCaps = 30;
  caps.videoMemoryMB = 1535.9f;
  caps.hasVertexPrograms = true;
  EXPECT_EQ("GeForce GTX 560M/PCIe/SSE2,NVIDIA Corporation,OpenGL 2.1,4689,4318,30,1535,18600,True", Call("Graphics"));
  caps.rendererID = 0x7777;  // no table entry: the fill rate is unknown
  caps.hasVertexPrograms = false;
  EXPECT_EQ("GeForce GTX 560M/PCIe/SSE2,NVIDIA Corporation,OpenGL 2.1,30583,4318,30,1535,-1,False", Call("Graphics"));
  caps = saved;
}

TEST_F(ApplicationBindings, ProfilerSettersRefuseAndReproductionRaises)
{
  EXPECT_EQ("False,True,False|BrimoException: This method only works with internal development builds.",
            Call("ProfilerAndReproduction"));
  const std::string refused = "error: Profiler is not supported in this build";
  EXPECT_EQ((Lines{refused, refused, refused}), Logged());
}

TEST_F(ApplicationBindings, SetDirtyChecksTheObjectIsAlive)
{
  Script("SettingsAsset");
  EXPECT_EQ("NullReferenceException: ", Call("SetDirty"));
}
