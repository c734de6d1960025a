// Particle systems as the level loader reads them: from a written level file
// in either byte order, post-loaded in the file's order, with the references
// between systems resolved.
#include <gtest/gtest.h>
#include <functional>
#include <string_view>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/ManualGameClock.h"
#include "Tests/Support/ParticleSystemFixtures.h"
#include "Tests/Support/ParticleUpdateFixture.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
// Loads the written file "level" as the level loader does; its particle
// systems in file order, every loaded object's id in ids.
std::vector<ParticleSystem*> LoadLevelSystems(StandalonePersistentManager& manager, dynamic_array<int32_t>& ids)
{
  dynamic_array<int32_t> localIDs;
  EXPECT_EQ(0, manager.LoadFileThreaded("level", localIDs, ids, -1, false, nullptr));
  manager.IntegrateThreadedObjects();
  std::vector<ParticleSystem*> systems;
  for (int32_t id : ids)
    if (auto* system = dynamic_cast<ParticleSystem*>(FindObjectById(id)))
      systems.push_back(system);
  return systems;
}

// Writes the file "level" of the scene fill makes, in the byte order asked.
bool WriteParticleLevel(std::string_view path, const std::function<void(DataScene&)>& fill, bool bigEndian = false)
{
  SerializedFileWriter writer;
  writer.SetBigEndian(bigEndian);
  DataScene scene;
  fill(scene);
  scene.AddTo(writer, 1);
  return writer.WriteToFile(path);
}

// The player's clock, moved by the test from 10 s on.
void StartManualClock(TimeManager& time)
{
  gNow = 10;
  SetGameClock(GameClock{&ReadNow, &SleepNow});
  time.ResetTime();
}

void DeleteLoadedParticleLevel(const dynamic_array<int32_t>& ids)
{
  for (int32_t id : ids)
    if (Object* object = FindObjectById(id))
      DeleteObject(object);
}

TEST(ParticleSystemLevel, LoadsPlaysOnAwakeAndResolvesSubEmittersInBothByteOrders)
{
  for (bool bigEndian : {false, true})
  {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    CurrentFolderFixture folder;
    ASSERT_TRUE(WriteParticleLevel(folder.Child("level"), [](DataScene& scene) {
      // Every module changed, not playing on awake; its sub-emitters and
      // planes name objects the file does not hold.
      auto& changed = static_cast<ParticleSystem&>(scene.AddComponent(scene.AddGameObject("Changed", Vector3f(0, 0, 0)),
                                                                       ParticleSystem::kClassID));
      MakeEveryModuleNonDefault(changed, ParticleSystemFixtureIds());
      // A default system playing on awake, whose death slot names the first.
      auto& parent = static_cast<ParticleSystem&>(scene.AddComponent(scene.AddGameObject("Parent", Vector3f(1, 2, 3)),
                                                                      ParticleSystem::kClassID));
      parent.GetSubModule().subEmitters[kSubEmitterDeath] = PPtr<ParticleSystem>::FromInstanceID(changed.GetInstanceID());
    }, bigEndian));

    StandalonePersistentManager manager(0, 2);
    dynamic_array<int32_t> ids;
    const std::vector<ParticleSystem*> systems = LoadLevelSystems(manager, ids);
    ASSERT_EQ(systems.size(), 2u);
    ParticleSystem& changed = *systems[0];
    ParticleSystem& parent = *systems[1];

    EXPECT_EQ(changed.GetInitialModule().maxNumParticles, 77);
    EXPECT_EQ(changed.GetEmissionModule().GetEmissionDataRef().burstCount, 3);
    EXPECT_EQ(changed.GetColorBySpeedModule().gradient.minColor, ColorRGBA32(16, 20, 30, 40));
    EXPECT_EQ(changed.GetCollisionModule().primitives[0].GetInstanceID(), 0);
    EXPECT_FALSE(changed.IsPlaying());
    EXPECT_TRUE(changed.IsInUpdateList());

    EXPECT_EQ(parent.GetSubModule().subEmitters[kSubEmitterDeath].GetInstanceID(), changed.GetInstanceID());
    EXPECT_TRUE(parent.IsPlaying());
    EXPECT_TRUE(parent.IsInUpdateList());
    EXPECT_EQ(parent.GetState().oldPosition, Vector3f(1, 2, 3));

    DeleteLoadedParticleLevel(ids);
  }
}

// A stored level's systems in the player loop, with a clock the test moves:
// a looping one that plays on awake grows frame by frame, a short
// non-looping one empties and leaves the update list.
using ParticleSystemLevelLoop = ParticleUpdateFixture;
TEST_F(ParticleSystemLevelLoop, ALoadedLevelsSystemsRunThroughThePlayerLoop)
{
  CurrentFolderFixture folder;
  ASSERT_TRUE(WriteParticleLevel(folder.Child("level"), [](DataScene& scene) {
    auto& growing = static_cast<ParticleSystem&>(scene.AddComponent(scene.AddGameObject("Growing", Vector3f(0, 0, 0)),
                                                                      ParticleSystem::kClassID));
    growing.SetEmissionRate(50.0f);
    auto& brief = static_cast<ParticleSystem&>(scene.AddComponent(scene.AddGameObject("Brief", Vector3f(5, 0, 0)),
                                                                   ParticleSystem::kClassID));
    brief.SetLoop(false);
    brief.GetReadOnlyState().lengthInSec = 0.2f;
    brief.SetStartLifetime(0.1f);
    brief.SetEmissionRate(100.0f);
  }));
  StandalonePersistentManager manager(0, 2);
  dynamic_array<int32_t> ids;
  const std::vector<ParticleSystem*> systems = LoadLevelSystems(manager, ids);
  ASSERT_EQ(systems.size(), 2u);
  ParticleSystem& growing = *systems[0];
  ParticleSystem& brief = *systems[1];
  ASSERT_TRUE(growing.IsPlaying());
  ASSERT_TRUE(brief.IsInUpdateList());

  StartManualClock(m_Time);
  int32_t last = 0;
  // 0.8 s: the growing system's first particles (lifetime 1) still live.
  for (int frame = 0; frame < 20; ++frame)
  {
    gNow += 0.04;
    ASSERT_TRUE(PlayerLoop(true, false));
    if (frame > 0)
    {
      EXPECT_GT(growing.GetParticleCount(), last) << frame;
    }
    last = growing.GetParticleCount();
  }
  EXPECT_EQ(brief.GetParticleCount(), 0);
  EXPECT_FALSE(brief.IsPlaying());
  EXPECT_FALSE(brief.IsInUpdateList());
  EXPECT_TRUE(growing.IsInUpdateList());
  SetGameClock(GameClock{nullptr, nullptr});
  DeleteLoadedParticleLevel(ids);
}

// A stored parent whose death slot names a stored, stopped sub-emitter: in
// the player loop the sub-emitter stays empty until the parent's first
// particles die, then fills frame by frame.
TEST_F(ParticleSystemLevelLoop, ALoadedDeathSubEmitterFillsOnceTheParentsParticlesDie)
{
  CurrentFolderFixture folder;
  ASSERT_TRUE(WriteParticleLevel(folder.Child("level"), [](DataScene& scene) {
    auto& sub = static_cast<ParticleSystem&>(scene.AddComponent(scene.AddGameObject("Sparks", Vector3f(0, 0, 0)),
                                                                 ParticleSystem::kClassID));
    sub.SetPlayOnAwake(false);
    sub.SetEmissionRate(0.0f);
    ParticleSystemEmissionData& burst = sub.GetEmissionModule().GetEmissionDataRef();
    burst.burstCount = 1;
    burst.burstTime[0] = 0.0f;
    burst.burstParticleCount[0] = 3;
    sub.SetStartLifetime(5.0f);
    auto& parent = static_cast<ParticleSystem&>(scene.AddComponent(scene.AddGameObject("Rocket", Vector3f(0, 1, 0)),
                                                                    ParticleSystem::kClassID));
    parent.SetEmissionRate(20.0f);
    parent.SetStartLifetime(0.3f);
    parent.GetSubModule().SetEnabled(true);
    parent.GetSubModule().subEmitters[kSubEmitterDeath] = PPtr<ParticleSystem>::FromInstanceID(sub.GetInstanceID());
  }));
  StandalonePersistentManager manager(0, 2);
  dynamic_array<int32_t> ids;
  const std::vector<ParticleSystem*> systems = LoadLevelSystems(manager, ids);
  ASSERT_EQ(systems.size(), 2u);
  ParticleSystem& sub = *systems[0];
  ParticleSystem& parent = *systems[1];
  ASSERT_FALSE(sub.IsPlaying());

  StartManualClock(m_Time);
  int32_t last = 0;
  int32_t rises = 0;
  for (int frame = 0; frame < 25; ++frame)
  {
    gNow += 0.04;
    ASSERT_TRUE(PlayerLoop(true, false));
    // 0.24 s in, no particle of lifetime 0.3 has died yet.
    if (frame < 6)
    {
      EXPECT_EQ(sub.GetParticleCount(), 0) << frame;
    }
    rises += sub.GetParticleCount() > last ? 1 : 0;
    EXPECT_GE(sub.GetParticleCount(), last) << frame;
    last = sub.GetParticleCount();
  }
  EXPECT_GT(parent.GetParticleCount(), 0);
  EXPECT_TRUE(sub.IsPlaying());
  EXPECT_EQ(sub.GetParticleCount() % 3, 0) << "whole bursts";
  EXPECT_GE(sub.GetParticleCount(), 3 * 10) << "about 20 deaths a second for 0.7 s";
  EXPECT_GE(rises, 10);
  SetGameClock(GameClock{nullptr, nullptr});
  DeleteLoadedParticleLevel(ids);
}
}
