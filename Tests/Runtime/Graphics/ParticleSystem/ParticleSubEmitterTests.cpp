// Sub-emitters through the frame update as the player runs it: events
// recorded by the jobs (death, birth, collision), their capacity, turned
// into particles of the sub-emitter systems on the main thread, the slot
// references, cycles of systems naming each other, and replay.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ParticleSubEmitterHelpers.h"

namespace
{
using SubEmitterWorld = ParticleUpdateFixture;

// The change in vertical speed over one 0.02 s step at gravity modifier 1: -0.1962.
constexpr float kSubGravityStep = -9.81f * 0.02f;

// As the lambdas capture nothing, each works on the world passed to it.
struct SubEmitterRow
{
  const char* name;
  std::function<void(SubEmitterWorld&)> run;
};

class SubEmitterEvents : public SubEmitterWorld
{
};

// A playing parent that emits nothing by itself.
ParticleSystem& AddQuietParent(SubEmitterWorld& world, const Vector3f& position = Vector3f::zero)
{
  ParticleSystem& parent = world.AddSystem(position);
  // Only particles put in with PlaceParticles then exist, so the number of events follows from the
  // placed list.
  parent.GetEmissionModule().SetEnabled(false);
  parent.Play();
  return parent;
}

// Most rows follow one pattern: name a sub-emitter in a slot, place parent particles whose
// remaining lifetime decides which die, run a frame and look at the sub-emitter's particles.
// Parents are given their sub-emitters before the frame, and each row leaves its systems to the
// loop for removal.
TEST_F(SubEmitterEvents, EachCaseOfRecordingAndProcessing)
{
  const SubEmitterRow rows[] = {
    {"a death burst of 10 yields one 10-particle event per dying particle, at its world position facing its world velocity",
     [](SubEmitterWorld& w) {
       ParticleSystem& parent = AddQuietParent(w, Vector3f(1, 2, 3));
       SubEmitterWorld::TransformOf(parent).SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
       ParticleSystem& sub = w.AddSystem();
       MakeBurstEmitter(sub, 10);
       NameSubEmitter(parent, kSubEmitterDeath, sub);
       // In the parent's space, which is turned a quarter about y: local +z is world +x.
       PlaceParticles(parent, {{Vector3f(1, 0, 0), Vector3f(0, 0, 2), 0.01f, 1.0f},
                               {Vector3f(0, 1, 0), Vector3f(0, 3, 0), 0.01f, 1.0f},
                               {Vector3f(0, 0, 0), Vector3f(0, 0, 1), 5.0f, 5.0f}});
       SubEmitterWorld::Frame(0.02f);
       EXPECT_EQ(parent.GetParticleCount(), 1);
       // Two of the three placed particles have 0.01 s left and die in the 0.02 s frame; the third
       // has 5 s and survives. Two events of 10 make 20.
       ASSERT_EQ(sub.GetParticleCount(), 20);
       const ParticleSystemParticles& p = sub.GetParticles();
       // Local (1, 0, 0) turns into world (0, 0, -1), giving (1, 2, 3) + (0, 0, -1) = (1, 2, 2).
       // The 0.04 units that speed 2 would cover in this step are not included, so the event holds
       // the position from before that step's movement.
       const Vector3f worldPosition[2] = {Vector3f(1, 2, 2), Vector3f(1, 3, 3)};
       // The parents' speeds of 2 and 3 do not carry over: events pass on a direction, and the new
       // particles move at their own start speed of 1.
       const Vector3f worldDirection[2] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
       for (int i = 0; i < 20; ++i)
       {
         // Events are turned into particles in the order in which the parents were placed, ten at
         // a time.
         const int e = i / 10;
         EXPECT_TRUE(CompareApproximately(p.position[i], worldPosition[e], 1e-5f)) << i;
         EXPECT_TRUE(CompareApproximately(p.velocity[i], worldDirection[e], 1e-5f)) << i;
       }
     }},
    {"2000 deaths in one frame record exactly 1024 events; the other deaths emit nothing",
     [](SubEmitterWorld& w) {
       ParticleSystem& parent = AddQuietParent(w);
       ParticleSystem& sub = w.AddSystem();
       MakeBurstEmitter(sub, 1);
       // Room for more than 2000 particles, so that the event capacity and not the particle cap
       // sets the result.
       sub.GetInitialModule().maxNumParticles = 5000;
       NameSubEmitter(parent, kSubEmitterDeath, sub);
       PlaceParticles(parent, std::vector<PlacedParticle>(2000, {Vector3f::zero, Vector3f(0, 0, 1), 0.001f, 1.0f}));
       SubEmitterWorld::Frame(0.02f);
       // A death that finds no room for its event still removes the parent particle.
       EXPECT_EQ(parent.GetParticleCount(), 0);
       EXPECT_EQ(sub.GetParticleCount(), 1024);
     }},
    {"a local-space sub-emitter receives its particles in its own space",
     [](SubEmitterWorld& w) {
       ParticleSystem& parent = AddQuietParent(w);
       parent.GetReadOnlyState().moveWithTransform = false;
       ParticleSystem& sub = w.AddSystem(Vector3f(10, 0, 0));
       MakeBurstEmitter(sub, 1);
       sub.GetReadOnlyState().moveWithTransform = true;
       // A quarter about x: local +y is world +z, local +z is world -y.
       SubEmitterWorld::TransformOf(sub).SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 1.5707964f));
       NameSubEmitter(parent, kSubEmitterDeath, sub);
       PlaceParticles(parent, {{Vector3f(1, 1, 1), Vector3f(0, 0, 1), 0.01f, 1.0f}});
       SubEmitterWorld::Frame(0.02f);
       ASSERT_EQ(sub.GetParticleCount(), 1);
       // The death is at world (1, 1, 1). Subtracting the sub-emitter's position gives (-9, 1, 1);
       // undoing its rotation makes world z the local y and negated world y the local z, hence
       // (-9, 1, -1).
       EXPECT_TRUE(CompareApproximately(sub.GetParticles().position[0], Vector3f(-9, 1, -1), 1e-5f))
         << sub.GetParticles().position[0].x << " " << sub.GetParticles().position[0].y << " "
         << sub.GetParticles().position[0].z;
       EXPECT_TRUE(CompareApproximately(sub.GetParticles().velocity[0], Vector3f(0, 1, 0), 1e-5f));
     }},
    {"an event from the first of three 0.02 s steps is aged 0.04 and simulated for two steps",
     [](SubEmitterWorld& w) {
       ParticleSystem& parent = AddQuietParent(w);
       ParticleSystem& sub = w.AddSystem();
       MakeBurstEmitter(sub, 1);
       sub.SetGravityModifier(1.0f);
       NameSubEmitter(parent, kSubEmitterDeath, sub);
       PlaceParticles(parent, {{Vector3f::zero, Vector3f(0, 0, 1), 0.01f, 1.0f}});
       // Fixed steps of 0.02; the small excess waits for the next frame.
       ParticleSystem::UpdateList(ParticleSystem::GetUpdateList(), 0.061f, true);
       ASSERT_EQ(sub.GetParticleCount(), 1);
       const ParticleSystemParticles& p = sub.GetParticles();
       // The sub-emitter's start lifetime is 10 s, less the two steps that remain after the first.
       EXPECT_NEAR(p.lifetime[0], 10.0f - 0.04f, 1e-5f);
       EXPECT_NEAR(p.position[0].z, 0.04f, 1e-6f);
       // Gravity in two steps: (1 + 2) steps' worth of speed for 0.02 s
       // each; one step of 0.04 would give 4.
       EXPECT_NEAR(p.position[0].y, 3.0f * kSubGravityStep * 0.02f, 1e-6f);
       // Two steps of 0.02 and one of 0.04 reach the same speed, so the height checked above is
       // what tells them apart: -0.1962 and then -0.3924, each for 0.02 s, sum to -0.011772.
       EXPECT_NEAR(p.velocity[0].y, 2.0f * kSubGravityStep, 1e-5f);
     }},
    {"a stopped, empty sub-emitter starts playing with its own emission stopped",
     [](SubEmitterWorld& w) {
       ParticleSystem& parent = AddQuietParent(w);
       ParticleSystem& sub = w.AddSystem();
       MakeBurstEmitter(sub, 3);
       // If its own emission ran, this would add 10 particles in each 0.02 s frame and give the
       // count below away.
       sub.SetEmissionRate(500.0f);
       NameSubEmitter(parent, kSubEmitterDeath, sub);
       // As one that finished and left the list.
       sub.RemoveFromUpdateList();
       // Leaving the update list is what makes the system count as not playing; the row means
       // nothing unless it starts from there.
       ASSERT_FALSE(sub.IsPlaying());
       PlaceParticles(parent, {{Vector3f::zero, Vector3f(0, 0, 1), 0.01f, 1.0f}});
       SubEmitterWorld::Frame(0.02f);
       EXPECT_TRUE(sub.IsPlaying());
       EXPECT_TRUE(sub.IsInUpdateList());
       // Playing and stopEmitting hold together: the system is updated so that its event particles
       // live on, while its own emission stays off.
       EXPECT_TRUE(sub.GetState().stopEmitting);
       EXPECT_TRUE(sub.GetState().isSubEmitter);
       SubEmitterWorld::Frames(5, 0.02f);
       EXPECT_EQ(sub.GetParticleCount(), 3) << "its own rate stays off";
       // Play would normally start emission again; the isSubEmitter mark is what keeps it from
       // doing so.
       sub.Play();
       EXPECT_TRUE(sub.GetState().stopEmitting) << "Play is refused to a sub-emitter";
     }},
    {"one system in two slots leaves both slots active and counted",
     [](SubEmitterWorld& w) {
       ParticleSystem& parent = AddQuietParent(w);
       ParticleSystem& sub = w.AddSystem();
       NameSubEmitter(parent, kSubEmitterDeath, sub);
       NameSubEmitter(parent, kSubEmitterCollision, sub);
       // No particles and no emission: (0 + 0 + 5) per slot.
       EXPECT_EQ(parent.CalculateMaxSubEmitterEvents(0.02f, false), 10);
       // Read after the estimate, because CalculateMaxSubEmitterEvents also fills the active
       // flags. Both slots must stay active although they name the same system.
       const ParticleSystemState& state = parent.GetState();
       EXPECT_FALSE(state.subEmitterActive[kSubEmitterBirth]);
       EXPECT_TRUE(state.subEmitterActive[kSubEmitterDeath]);
       EXPECT_TRUE(state.subEmitterActive[kSubEmitterCollision]);
     }},
    {"an event's count is clamped to the room below the sub-emitter's cap",
     [](SubEmitterWorld& w) {
       ParticleSystem& parent = AddQuietParent(w);
       ParticleSystem& sub = w.AddSystem();
       // Three events ask for 180000 particles in total. The first already fills the cap of 25,
       // which leaves no room for the other two.
       MakeBurstEmitter(sub, 60000);
       sub.GetInitialModule().maxNumParticles = 25;
       NameSubEmitter(parent, kSubEmitterDeath, sub);
       PlaceParticles(parent, std::vector<PlacedParticle>(3, {Vector3f::zero, Vector3f(0, 0, 1), 0.01f, 1.0f}));
       SubEmitterWorld::Frame(0.02f);
       EXPECT_EQ(sub.GetParticleCount(), 25);
     }},
  };
  for (const SubEmitterRow& row : rows)
  {
    SCOPED_TRACE(row.name);
    row.run(*this);
    DestroySystems();
  }
}

// The events parent's job records over one frame of dt when it has room
// for far more than the estimate; estimate is what the frame's first pass
// would have reserved. The state is left as the frame's last pass leaves it.
void RecordFrameWithoutCap(ParticleSystem& parent, float dt, int64_t& estimate, int32_t& recorded)
{
  // 65536 entries, well above the usual limit of 1024, so that the count recorded is the true
  // demand. The state only borrows this memory.
  std::vector<SubEmitterEvent> events(1 << 16);
  ParticleSystemState& state = parent.GetState();
  // Must run before the update: it also marks the active slots, without which the job would have
  // nothing to record for.
  estimate = parent.CalculateMaxSubEmitterEvents(dt, false);
  state.subEmitterEvents = events.data();
  state.subEmitterEventCount = 0;
  state.subEmitterEventCapacity = static_cast<int32_t>(events.size());
  ASSERT_TRUE(parent.BeginUpdate(dt));
  parent.Update(dt, false);
  recorded = state.subEmitterEventCount;
  // Done before returning, because the vector is freed then and the state must not keep a pointer
  // into it. Clearing the flags below undoes what the estimate set.
  state.subEmitterEvents = nullptr;
  state.subEmitterEventCount = 0;
  state.subEmitterEventCapacity = 0;
  for (bool& active : state.subEmitterActive)
    active = false;
}

// The estimate is compared with an uncapped recording of the same frame, in cases built to trigger
// as often as possible. The second part checks both ends of its range: the limit of 1024 for a
// huge rate, and 0 with the module off.
TEST_F(SubEmitterEvents, TheCapacityEstimateCoversTheEventsAFrameRecordsAndIsCapped)
{
  // placedLifetime is the time the placed particles have left, so together with dt it decides in
  // which step they die; startLifetime does the same for newborns.
  struct Row
  {
    const char* name;
    float dt;
    bool birthSlot;
    float startLifetime;
    float placedLifetime;
  };
  // Every particle alive in a step may trigger once per slot: the placed
  // ones, those the rate adds in each step, and newborns dying at birth.
  const Row rows[] = {
    {"placed particles and every newborn die within the frame (death slot)", 0.04f, false, 0.001f, 0.01f},
    {"newborns live on while the placed ones die in the last step (birth and death slots)", 0.06f, true, 5.0f, 0.05f},
    {"a long frame cut into four steps (birth and death slots)", 0.1f, true, 0.03f, 0.07f},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    ParticleSystem& parent = AddSystem();
    ParticleSystem& sub = AddSystem();
    MakeBurstEmitter(sub, 1);
    // A rate far above one particle per step makes the birth slot trigger
    // for every live particle in every step.
    sub.SetEmissionRate(10000.0f);
    NameSubEmitter(parent, kSubEmitterDeath, sub);
    if (row.birthSlot)
      NameSubEmitter(parent, kSubEmitterBirth, sub);
    // Over 0.04 s this adds about 4 particles, which in the first row live 0.001 s and so die in
    // the same frame as the 4 placed ones.
    parent.SetEmissionRate(100.0f);
    parent.SetStartLifetime(row.startLifetime);
    parent.Play();
    PlaceParticles(parent, std::vector<PlacedParticle>(4, {Vector3f::zero, Vector3f(0, 0, 1), row.placedLifetime, 5.0f}));
    int64_t estimate = 0;
    int32_t recorded = 0;
    RecordFrameWithoutCap(parent, row.dt, estimate, recorded);
    // A frame that recorded nothing would meet the upper bound below trivially.
    EXPECT_GE(recorded, 4) << "the placed particles' deaths at least";
    EXPECT_LE(recorded, estimate);
    // Each row adds its own pair, and CalculateMaxSubEmitterEvents depends on the particles the
    // parent already holds.
    DestroySystems();
  }
  ParticleSystem& parent = AddSystem();
  ParticleSystem& sub = AddSystem();
  NameSubEmitter(parent, kSubEmitterDeath, sub);
  parent.Play();
  // A rate far past what any frame can use, computed without overflow.
  parent.SetEmissionRate(3e38f);
  // 3e38 times 0.1 s is 3e37, beyond even a 64-bit integer, so the limit has to apply before the
  // value becomes one.
  EXPECT_EQ(parent.CalculateMaxSubEmitterEvents(0.1f, false), 1024);
  parent.GetSubModule().SetEnabled(false);
  // The disabled module decides before slots or rate count: the slot is still named and the rate
  // still huge.
  EXPECT_EQ(parent.CalculateMaxSubEmitterEvents(0.1f, false), 0);
}

class SubEmitterModule : public SubEmitterWorld
{
};

// Birth events are judged once per step for each live parent particle, by whether the sub-emitter
// would have emitted in the stretch of the particle's age that the step covers. The blocks try a
// burst at age 0, a delay longer than the particle's life, and a rate with and without looping.
TEST_F(SubEmitterModule, TheBirthAndDeathTriggers)
{
  {
    SCOPED_TRACE("one system in the birth and death slots gets both kinds of events");
    ParticleSystem& parent = AddQuietParent(*this);
    ParticleSystem& sub = AddSystem();
    MakeBurstEmitter(sub, 7);
    NameSubEmitter(parent, kSubEmitterBirth, sub);
    NameSubEmitter(parent, kSubEmitterDeath, sub);
    PlaceParticles(parent, {{Vector3f::zero, Vector3f(0, 0, 1), 0.05f, 0.05f}});
    Frame(0.02f);
    EXPECT_EQ(sub.GetParticleCount(), 7) << "its first step is inside the burst at time 0";
    Frame(0.02f);
    EXPECT_EQ(sub.GetParticleCount(), 7) << "later steps hold no burst";
    // The particle started with 0.05 s and has 0.01 s left after two frames, so this third step
    // kills it and the death slot adds the second 7.
    Frame(0.02f);
    EXPECT_EQ(parent.GetParticleCount(), 0);
    EXPECT_EQ(sub.GetParticleCount(), 14) << "and its death";
    DestroySystems();
  }
  {
    SCOPED_TRACE("a birth window that starts after the parent particle died never triggers");
    ParticleSystem& parent = AddQuietParent(*this);
    ParticleSystem& sub = AddSystem();
    MakeBurstEmitter(sub, 7);
    // An open window would show at once, with 20 particles in each step.
    sub.SetEmissionRate(1000.0f);
    // The window opens at age 1.0, but the parent particle lives only 0.5 s.
    sub.SetStartDelay(1.0f);
    NameSubEmitter(parent, kSubEmitterBirth, sub);
    PlaceParticles(parent, {{Vector3f::zero, Vector3f(0, 0, 1), 0.5f, 0.5f}});
    // 30 frames make 0.6 s, enough to pass the particle's death at 0.5 s.
    Frames(30, 0.02f);
    EXPECT_EQ(parent.GetParticleCount(), 0);
    EXPECT_EQ(sub.GetParticleCount(), 0);
    DestroySystems();
  }
  {
    SCOPED_TRACE("a looping birth sub-emitter triggers for the whole life; a short one only in its cycle");
    for (bool looping : {true, false})
    {
      ParticleSystem& parent = AddQuietParent(*this);
      ParticleSystem& sub = AddSystem();
      MakeBurstEmitter(sub, 0);
      // Removes the burst altogether, so that only the rate can cause events.
      sub.GetEmissionModule().GetEmissionDataRef().burstCount = 0;
      sub.SetEmissionRate(50.0f);  // one particle per step of 0.02
      sub.SetLoop(looping);
      // 5.5 steps long, so the end of the cycle falls inside a step and not on its boundary.
      sub.GetReadOnlyState().lengthInSec = 0.11f;
      NameSubEmitter(parent, kSubEmitterBirth, sub);
      // The 45 frames below take 0.9 s, so the parent particle is alive throughout, and the 10 s
      // lifetime of the emitted ones means that counts only grow.
      PlaceParticles(parent, {{Vector3f::zero, Vector3f(0, 0, 1), 1.0f, 1.0f}});
      Frames(10, 0.02f);
      const int32_t at10 = sub.GetParticleCount();
      Frames(25, 0.02f);
      const int32_t at35 = sub.GetParticleCount();
      Frames(10, 0.02f);
      if (looping)
      {
        // One particle in each of 35 steps, with one allowed to be missing through rounding in the
        // rate.
        EXPECT_GE(at35, 34);
        EXPECT_GE(sub.GetParticleCount() - at35, 9) << "still triggering late in the parent's life";
      }
      else
      {
        // Its window is its 0.11 s cycle: five or six steps of 0.02 s.
        EXPECT_GE(at10, 5);
        EXPECT_LE(at10, 6);
        EXPECT_EQ(sub.GetParticleCount(), at10) << "nothing after the window";
      }
      DestroySystems();
    }
  }
}

// 2000 live particles each trigger once at birth while a frame holds 1024 events. What does not
// fit must be dropped without a log message and without disturbing the parent's own simulation.
TEST_F(SubEmitterModule, AFullEventViewDropsFurtherTriggersSilently)
{
  ParticleSystem& parent = AddQuietParent(*this);
  ParticleSystem& sub = AddSystem();
  MakeBurstEmitter(sub, 1);
  // Above 2000, so the particle cap plays no part in the result.
  sub.GetInitialModule().maxNumParticles = 5000;
  NameSubEmitter(parent, kSubEmitterBirth, sub);
  PlaceParticles(parent, std::vector<PlacedParticle>(2000, {Vector3f::zero, Vector3f(0, 0, 1), 5.0f, 5.0f}));
  // Created after the set-up, so only messages from the frame itself are collected.
  LogCapture log;
  Frame(0.02f);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(sub.GetParticleCount(), 1024);
  ASSERT_EQ(parent.GetParticleCount(), 2000) << "the parent particles are unaffected";
  // Samples particles both below and above index 1024, so those whose trigger was dropped are
  // covered too. Each must have moved by 1 * 0.02.
  for (int i = 0; i < 2000; i += 199)
    EXPECT_FLOAT_EQ(parent.GetParticles().position[i].z, 0.02f) << i;
}

TEST_F(SubEmitterModule, SlotReferencesResolveOnlyToLiveSystems)
{
  ParticleSystem& parent = AddSystem();
  ParticleSystem& sub = AddSystem();
  SubModule& module = parent.GetSubModule();
  // The slots are written directly, without NameSubEmitter, so that references which do not name a
  // particle system can be stored as well.
  module.subEmitters[kSubEmitterBirth] = PPtr<ParticleSystem>::FromInstanceID(sub.GetInstanceID());
  // A transform is not a particle system.
  module.subEmitters[kSubEmitterDeath] = PPtr<ParticleSystem>::FromInstanceID(TransformOf(sub).GetInstanceID());
  module.subEmitters[kSubEmitterCollision] = PPtr<ParticleSystem>::FromInstanceID(0);
  // Left uninitialised, so the null checks below also require GetSubEmitters to write every entry
  // and not just the ones it resolves.
  ParticleSystem* out[kSubEmitterTypeCount];
  module.GetSubEmitters(out);
  EXPECT_EQ(out[0], &sub);
  EXPECT_EQ(out[1], nullptr);
  EXPECT_EQ(out[2], nullptr);
  EXPECT_TRUE(module.HasSubEmitter(kSubEmitterBirth));
  EXPECT_FALSE(module.HasSubEmitter(kSubEmitterDeath));
  EXPECT_FALSE(module.HasSubEmitter(kSubEmitterCollision));
  // One past the last slot: an index out of range is answered with false.
  EXPECT_FALSE(module.HasSubEmitter(3));
  GameObject* gone = &sub.GetGameObject();
  // Taken off the fixture's list before it is destroyed, so that clean-up does not destroy it a
  // second time.
  m_GameObjects.erase(std::find(m_GameObjects.begin(), m_GameObjects.end(), gone));
  DestroyObjectImmediate(gone);
  EXPECT_FALSE(module.HasSubEmitter(kSubEmitterBirth)) << "destroyed";
  // out[0] still holds the old address from the first call, so null here proves that it was
  // written again. The slot itself was not touched: its stored ID simply no longer resolves.
  module.GetSubEmitters(out);
  EXPECT_EQ(out[0], nullptr);
}

TEST(SubEmitterSlots, RemoveDuplicateSubEmittersNamesEachSystemOnceAtItsLastSlot)
{
  // Stand-ins: only the pointers are compared.
  auto* a = reinterpret_cast<ParticleSystem*>(uintptr_t(0x10));
  auto* b = reinterpret_cast<ParticleSystem*>(uintptr_t(0x20));
  auto* c = reinterpret_cast<ParticleSystem*>(uintptr_t(0x30));
  struct Row
  {
    ParticleSystem* in[3];
    ParticleSystem* out[3];
  };
  // The later slot wins: {a, b, a} loses its first entry because slot 2 names a again. Null
  // entries stay null and do not count as duplicates of one another.
  const Row rows[] = {
    {{a, b, c}, {a, b, c}},
    {{a, a, a}, {nullptr, nullptr, a}},
    {{a, a, b}, {nullptr, a, b}},
    {{a, b, a}, {nullptr, b, a}},
    {{a, b, b}, {a, nullptr, b}},
    {{a, nullptr, a}, {nullptr, nullptr, a}},
    {{nullptr, a, a}, {nullptr, nullptr, a}},
    {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
  };
  for (size_t r = 0; r < std::size(rows); ++r)
  {
    // The function edits the array in place, so it works on a copy and the table keeps the input.
    ParticleSystem* slots[3] = {rows[r].in[0], rows[r].in[1], rows[r].in[2]};
    RemoveDuplicateSubEmitters(slots);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(slots[i], rows[r].out[i]) << "row " << r << " slot " << i;
  }
}

class SubEmitterCycles : public SubEmitterWorld
{
};

// Each block must finish its frames with counts inside a bound worked out beforehand. A
// self-reference is dropped, while a loop through two systems is allowed to run and is held back
// by the event capacity and the particle caps.
TEST_F(SubEmitterCycles, SystemsNamingThemselvesOrEachOtherRunBoundedFrames)
{
  {
    SCOPED_TRACE("a system naming itself: that slot is ignored, with one warning");
    ParticleSystem& a = AddSystem();
    // 200 a second living 0.1 s settle at about 20 particles; the limit of 25 below leaves a
    // little over one 0.02 s step of 4.
    a.SetEmissionRate(200.0f);
    a.SetStartLifetime(0.1f);
    NameSubEmitter(a, kSubEmitterDeath, a);
    NameSubEmitter(a, kSubEmitterBirth, a);
    a.Play();
    LogCapture log;
    Frames(100, 0.02f);
    // Two slots name the system itself and 100 frames run, yet one message is expected in total.
    EXPECT_EQ(log.Take().size(), 1u);
    EXPECT_LE(a.GetParticleCount(), 25) << "only its own rate feeds it";
    EXPECT_TRUE(a.IsPlaying()) << "and Play was not refused to it";
    // Simulate takes its own way through the update; it must neither hang on the self-reference
    // nor repeat the warning already taken from the log.
    a.Simulate(10.0f);
    EXPECT_TRUE(log.Take().empty());
    DestroySystems();
  }
  {
    SCOPED_TRACE("A <-> B by death and birth slots");
    ParticleSystem& a = AddSystem();
    ParticleSystem& b = AddSystem();
    MakeBurstEmitter(a, 20);
    MakeBurstEmitter(b, 20);
    a.SetEmissionRate(100.0f);
    // Five frames of life, so that deaths keep coming and feed the other system throughout the 20
    // frames.
    a.SetStartLifetime(0.1f);
    b.SetStartLifetime(0.1f);
    NameSubEmitter(a, kSubEmitterDeath, b);
    NameSubEmitter(a, kSubEmitterBirth, b);
    NameSubEmitter(b, kSubEmitterDeath, a);
    NameSubEmitter(b, kSubEmitterBirth, a);
    // One short-lived particle in each system sets off the first birth and death events in both
    // directions.
    PlaceParticles(a, {{Vector3f::zero, Vector3f(0, 0, 1), 0.05f, 0.05f}});
    PlaceParticles(b, {{Vector3f::zero, Vector3f(0, 0, 1), 0.05f, 0.05f}});
    // Caps far above one frame's events, so that the event capacity (1024
    // per system, each event at most 20 particles) is what bounds a
    // frame's growth once the feeding runs away.
    constexpr int32_t kCap = 45000;
    a.GetInitialModule().maxNumParticles = kCap;
    b.GetInitialModule().maxNumParticles = kCap;
    a.AddToUpdateList();
    b.AddToUpdateList();
    // Set by hand together with the update list, since Play is refused to a system marked as a
    // sub-emitter, and here each is one for the other.
    a.GetState().playing = b.GetState().playing = true;
    int32_t largestGrowth = 0;
    // The feeding reaches the event capacity within a few frames.
    for (int frame = 0; frame < 20; ++frame)
    {
      const int32_t beforeA = a.GetParticleCount();
      const int32_t beforeB = b.GetParticleCount();
      Frame(0.02f);
      // b is fed only by a's events; a by b's events and its own rate (2 a frame).
      EXPECT_LE(b.GetParticleCount() - beforeB, 1024 * 20) << frame;
      // 1024 events of at most 20 particles make 20480, plus 100 * 0.02 = 2 from its own rate.
      EXPECT_LE(a.GetParticleCount() - beforeA, 1024 * 20 + 2) << frame;
      EXPECT_LE(a.GetParticleCount(), kCap);
      EXPECT_LE(b.GetParticleCount(), kCap);
      largestGrowth = std::max({largestGrowth, a.GetParticleCount() - beforeA, b.GetParticleCount() - beforeB});
    }
    // Net of the particles dying in the same frame.
    EXPECT_GT(largestGrowth, 15000) << "the cycle fed itself up to the event capacity";
    // No check follows: the point is that ten seconds of a cycle that feeds itself come to an end.
    a.Simulate(10.0f);
    b.Simulate(10.0f);
  }
}

// Parents with death and collision sub-emitters over a floor, their
// particles falling under gravity, for 40 frames; every particle array of
// every system afterwards.
std::vector<uint8_t> RunParentsWithSubEmitters(SubEmitterWorld& world, JobScheduler* scheduler)
{
  Transform& floor = AddPlaneTransform(world, Vector3f(0, -0.5f, 0));
  std::vector<ParticleSystem*> systems;
  for (int i = 0; i < 12; ++i)
  {
    ParticleSystem& parent = world.AddSystem(Vector3f(float(i), 0, 0));
    // Alternates between local and world space, so that the replay covers the conversion of events
    // from both.
    parent.GetReadOnlyState().moveWithTransform = i % 2 == 0;
    parent.GetReadOnlyState().randomSeed = uint32_t(300 + i);
    // Called after the seed is set so that the initial module takes it up. The comparison between
    // runs needs the same random numbers each time.
    parent.GetInitialModule().AwakeFromLoad(parent.GetReadOnlyState());
    parent.SetEmissionRate(40.0f + float(i));
    // From 0.2 to 0.4 s, so parents lose particles at different times and both death and collision
    // events get their chance over the floor 0.5 below.
    parent.SetStartLifetime(0.2f + 0.05f * float(i % 5));
    parent.SetGravityModifier(1.0f);
    parent.GetShapeModule().SetEnabled(true);
    parent.GetCollisionModule().bounce = 0.6f;
    parent.GetCollisionModule().dampen = 0.1f;
    SetCollisionPlane(parent, 0, floor);
    ParticleSystem& death = world.AddSystem();
    // Bursts of 1, 2 or 3 in turn, so the order in which events are processed shows in the
    // particle arrays.
    MakeBurstEmitter(death, uint16_t(1 + i % 3));
    death.SetGravityModifier(0.5f);
    ParticleSystem& collision = world.AddSystem();
    MakeBurstEmitter(collision, 2);
    collision.SetStartLifetime(0.3f);
    NameSubEmitter(parent, kSubEmitterDeath, death);
    NameSubEmitter(parent, kSubEmitterCollision, collision);
    // Only the parents are played; their events start the other two systems.
    parent.Play();
    // Added in a fixed order, which the byte comparison between two runs depends on.
    systems.insert(systems.end(), {&parent, &death, &collision});
  }
  // Frame times repeat 0.015, 0.025, 0.035 and 0.045 s, about 1.2 s in all. Anything that depended
  // on the timing of the jobs would have many frames in which to appear.
  for (int frame = 0; frame < 40; ++frame)
    ParticleSystem::UpdateList(ParticleSystem::GetUpdateList(), 0.015f + 0.01f * float(frame % 4), false, scheduler);
  std::vector<uint8_t> bytes;
  const auto add = [&bytes](const auto* data, size_t n) { AppendBytes(bytes, data, n); };
  for (ParticleSystem* system : systems)
  {
    const ParticleSystemParticles& p = system->GetParticles();
    const size_t n = p.array_size();
    // The count goes in front of each system's arrays, so that a particle moved from one system to
    // the next cannot leave the bytes equal.
    add(&n, 1);
    add(p.position.data(), n);
    add(p.velocity.data(), n);
    add(p.lifetime.data(), n);
    add(p.randomSeed.data(), n);
  }
  // Everything needed has been copied by now; the next run must start with an empty update list.
  world.DestroySystems();
  return bytes;
}

// The run without a scheduler is the reference. Floats are compared as raw bytes, so even a
// difference in the last bit, such as from adding events in another order, fails the test.
TEST_F(SubEmitterCycles, DeathAndCollisionSubEmittersReplayBitForBitOnAnyWorkerCount)
{
  const std::vector<uint8_t> first = RunParentsWithSubEmitters(*this, nullptr);
  // Empty systems would contribute nothing but their 36 counts, and two such runs would compare
  // equal without testing anything.
  EXPECT_GT(first.size(), 10000u) << "the systems hold particles";
  EXPECT_EQ(RunParentsWithSubEmitters(*this, nullptr), first) << "a second run";
  // The scheduler's workers share process-wide wake-ups: one scheduler at a time.
  DestroyJobScheduler();
  {
    // The inner scope ends this scheduler before the process-wide one is created again.
    JobScheduler scheduler(4, kJobSchedulerGroupCount);
    EXPECT_EQ(RunParentsWithSubEmitters(*this, &scheduler), first) << "4 workers";
  }
  // Puts back the scheduler taken down above for whatever runs next, and the flag records that the
  // fixture now owns it.
  CreateJobScheduler();
  m_OwnsScheduler = true;
}
}
