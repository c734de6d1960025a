// Reading preferences as a script would every frame: each read opens the
// product key and queries one or two value names in the current user's hive.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include "Platform/Win32/Registry.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ShellClasses.h"

namespace
{
// The class system, player settings naming the key, and a registry in a
// fresh folder holding `extraValues` other preferences beside the ones read.
class PrefsFixture
{
public:
  explicit PrefsFixture(int32_t extraValues)
  {
    static bool started = false;
    if (!started)
    {
      ProvideShellClassImplementations();
      RegisterAllClasses();
      StartClassSystem();
      InitializeManagerSlotClassIds();
      started = true;
    }
    char pattern[] = "/tmp/brimo-prefs-bench-XXXXXX";
    m_Folder = mkdtemp(pattern);
    SetRegistryRootFolder(m_Folder);
    m_Settings = static_cast<PlayerSettings*>(CreateObjectOfClass(PlayerSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Settings->companyName = "Maker";
    m_Settings->productName = "Game";
    SetManagerInSlot(kPlayerSettingsSlot, m_Settings);
    for (int32_t i = 0; i < extraValues; ++i)
      PlayerPrefs::SetInt(("Other " + std::to_string(i)).c_str(), i);
    PlayerPrefs::SetInt("Screenmanager Resolution Width", 1280);
    PlayerPrefs::SetString("Player Name", "Brimo");
  }
  ~PrefsFixture()
  {
    DeleteObject(m_Settings);
    SetRegistryRootFolder("");
    std::system(("rm -rf '" + m_Folder + "'").c_str());
  }

private:
  std::string m_Folder;
  PlayerSettings* m_Settings;
};

void BM_PlayerPrefsGetInt(benchmark::State& state)
{
  PrefsFixture fixture(static_cast<int32_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(PlayerPrefs::GetInt("Screenmanager Resolution Width", 640));
}
BENCHMARK(BM_PlayerPrefsGetInt)->Arg(0)->Arg(100)->Arg(1000);

void BM_PlayerPrefsGetString(benchmark::State& state)
{
  PrefsFixture fixture(static_cast<int32_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(PlayerPrefs::GetString("Player Name", ""));
}
BENCHMARK(BM_PlayerPrefsGetString)->Arg(0)->Arg(100)->Arg(1000);
}
