// The frame update of particle systems on game objects, through the update
// list and the process's job scheduler as the player runs it: steps, start
// delay, the end of a cycle, the particle cap, where and how old new
// particles are, gravity, Simulate, and replay across worker counts.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstring>
#include <functional>
#include <memory>
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ManualGameClock.h"
#include "Tests/Support/ParticleUpdateFixture.h"

namespace
{
// The change in velocity that one step of 0.02 makes at gravity modifier 1. The cases that compare
// against it let gravity act for exactly one such step, so their frame length and this constant
// have to change together.
constexpr float kGravityStep = -9.81f * 0.02f;  // -0.1962

// Two constants, r choosing between them.
void SetTwoScalars(MinMaxCurve& curve, float lo, float hi)
{
  // Each curve gets a single key at time 0, which makes it constant, and the scalar of 1 set last
  // leaves lo and hi unscaled. A particle then starts with lo + (hi - lo) x r: between -1 and 3,
  // an r of 0.25 gives 0.
  const Keyframe low[1] = {Keyframe(0.0f, lo)}, high[1] = {Keyframe(0.0f, hi)};
  curve.minCurve.Assign(low, low + 1);
  curve.maxCurve.Assign(high, high + 1);
  curve.minMaxState = kMMCTwoScalars;
  curve.SetScalar(1.0f);
}

// One particle at rest at the origin that lives long.
void PlaceOneParticle(ParticleSystem& system, const Vector3f& velocity)
{
  // The position is not set here, and callers rely on it being the origin. They also switch
  // emission off beforehand, so that this particle is the only one and can be read at index 0.
  ParticleSystemParticle record{};
  record.velocity = velocity;
  // 100 seconds is far longer than the frames run on it, so the particle cannot expire before the
  // checks read it.
  record.lifetime = record.startLifetime = 100.0f;
  record.size = 1.0f;
  system.SetParticles(&record, 1);
}

using ParticleUpdate = ParticleUpdateFixture;

// One named case. It gets the fixture as an argument and adds its own systems, so the table can
// hold plain lambdas without captures.
struct UpdateRow
{
  const char* name;
  std::function<void(ParticleUpdate&)> run;
};

// Adds nothing to the fixture. The derived name only gives the table test a suite of its own.
class ParticleUpdateRows : public ParticleUpdate
{
};

TEST_F(ParticleUpdateRows, EachFrameCaseOfTheUpdate)
{
  const UpdateRow rows[] = {
    {"a delta time of 0.00005 prepares and finishes but does not simulate",
     [](ParticleUpdate& t) {
       ParticleSystem& system = t.AddSystem();
       // With emission off, the placed particle is all there is to look at, and its velocity of 1
       // along z would show in its position if a step ran.
       system.GetEmissionModule().SetEnabled(false);
       system.Play();
       PlaceOneParticle(system, Vector3f(0, 0, 1));
       // The move comes after Play, so the new position can only reach localToWorld through the
       // frame's preparing part.
       TransformOf(system).SetPosition(Vector3f(4, 0, 0));
       Frame(0.00005f);
       EXPECT_EQ(system.GetParticles().position[0], Vector3f::zero);
       EXPECT_EQ(system.GetState().time, 0.0f);
       EXPECT_EQ(system.GetState().localToWorld.GetPosition(), Vector3f(4, 0, 0)) << "prepared";
       // Finished: an empty, stopped system stops playing and leaves the list.
       system.Clear();
       // Stop alone leaves the system playing, as the assertion below shows; it is the finishing
       // part of the frame that ends the play. Adding it to the list again makes sure that the
       // next frame visits it.
       system.Stop();
       system.AddToUpdateList();
       ASSERT_TRUE(system.IsPlaying());
       Frame(0.00005f);
       EXPECT_FALSE(system.IsPlaying());
       EXPECT_FALSE(system.IsInUpdateList());
     }},
    {"speed 0 does nothing, not even the bounds",
     [](ParticleUpdate& t) {
       ParticleSystem& system = t.AddSystem();
       system.GetEmissionModule().SetEnabled(false);
       system.SetPlaybackSpeed(0.0f);
       system.Play();
       PlaceOneParticle(system, Vector3f(0, 0, 1));
       // Bounds that do not fit the one particle at the origin, so recomputing them would change
       // them. That they survive shows the finishing part was skipped as well, unlike with the
       // tiny delta time above.
       system.GetState().bounds = MinMaxAABB(Vector3f(-7, -7, -7), Vector3f(7, 7, 7));
       Frame(0.1f);
       EXPECT_EQ(system.GetParticles().position[0], Vector3f::zero);
       EXPECT_EQ(system.GetState().bounds.m_Max, Vector3f(7, 7, 7));
     }},
    {"dt 0.1 runs four steps of 0.025 and dt 0.03 one step",
     [](ParticleUpdate& t) {
       // A falling particle integrated in n steps of h drops by g·h²·n(n+1)/2.
       for (const auto& [dt, n] : {std::pair{0.1f, 4}, std::pair{0.03f, 1}})
       {
         // A fresh system for each delta time, so the second run does not inherit the fall,
         // velocity or time of the first.
         ParticleSystem& system = t.AddSystem();
         system.GetEmissionModule().SetEnabled(false);
         system.GetInitialModule().gravityModifier = 1.0f;
         system.Play();
         PlaceOneParticle(system, Vector3f::zero);
         Frame(dt);
         const float h = dt / float(n);
         // Velocity takes gravity before the position moves, so step k moves the particle by
         // k·g·h². For 0.1 in four steps of 0.025 the drop is 9.81 x 0.000625 x 10 = 0.0613; for
         // 0.03 in one step it is 9.81 x 0.0009 = 0.0088. A wrong step count therefore shows here.
         EXPECT_NEAR(system.GetParticles().position[0].y, -9.81f * h * h * float(n * (n + 1)) * 0.5f, 1e-6f) << dt;
         // The velocity does not depend on the step count, since n steps of h add up to dt. It
         // tells a wrong amount of simulated time apart from a wrong number of steps.
         EXPECT_NEAR(system.GetParticles().velocity[0].y, -9.81f * dt, 1e-6f) << dt;
         EXPECT_NEAR(system.GetTime(), dt, 1e-7f);
       }
     }},
    {"a start delay of 0.5 holds every step, then the crossing frame runs only the excess",
     [](ParticleUpdate& t) {
       ParticleSystem& system = t.AddSystem();
       system.SetStartDelay(0.5f);
       system.Play();
       // Two frames use up 0.4 of the 0.5, so neither time nor emission may begin yet.
       Frames(2, 0.2f);
       EXPECT_EQ(system.GetTime(), 0.0f);
       EXPECT_EQ(system.GetParticleCount(), 0);
       Frame(0.2f);
       // 0.1 of excess in steps of 0.2 / 7: three steps, the rest waits.
       EXPECT_NEAR(system.GetTime(), 3.0f * 0.2f / 7.0f, 1e-6f);
       // The step size comes from the whole frame, 0.2 / 7 = 0.02857, and not from the excess.
       // Three steps simulate 0.0857, and the remaining 0.0143 is shorter than a step, so it is
       // kept in accumulatedDt.
       EXPECT_NEAR(system.GetState().accumulatedDt, 0.1f - 3.0f * 0.2f / 7.0f, 1e-6f);
     }},
    {"a non-looping cycle of 1 ends, its particles die, it stops and leaves the list",
     [](ParticleUpdate& t) {
       ParticleSystem& system = t.AddSystem();
       system.SetLoop(false);
       system.GetReadOnlyState().lengthInSec = 1.0f;
       // Half the cycle's length, so particles born near the end outlive the cycle and the system
       // has to keep playing after emission has stopped.
       system.SetStartLifetime(0.5f);
       system.SetEmissionRate(20.0f);
       system.Play();
       int frames = 0;
       // The limit of 100 frames keeps a cycle that fails to end from hanging the test.
       while (!system.GetState().stopEmitting && frames < 100)
       {
         Frame(0.02f);
         ++frames;
       }
       // 50 frames of 0.02 make 1, but the summed floats may end just below it, and then one more
       // frame is needed to cross the end.
       EXPECT_TRUE(frames == 50 || frames == 51) << frames;
       // Compared exactly, because the time is clamped to the length when the cycle ends, whatever
       // the last step would have added.
       EXPECT_EQ(system.GetTime(), 1.0f);
       EXPECT_TRUE(system.GetState().needRestart);
       // Emission has ended but particles are still alive, so the system stays in play until the
       // last of them is gone.
       EXPECT_TRUE(system.IsPlaying());
       EXPECT_GT(system.GetParticleCount(), 0);
       // Nothing more is emitted.
       for (int32_t before = system.GetParticleCount(), frame = 0; frame < 30; ++frame)
       {
         // 30 frames of 0.02 are 0.6 seconds, a little more than the lifetime of 0.5, so even a
         // particle born in the last emitting step dies within this loop.
         Frame(0.02f);
         EXPECT_LE(system.GetParticleCount(), before);
         before = system.GetParticleCount();
       }
       EXPECT_EQ(system.GetParticleCount(), 0);
       EXPECT_FALSE(system.IsPlaying());
       EXPECT_FALSE(system.IsInUpdateList());
     }},
    {"a looping time set to 3 lengths comes back one length per step",
     [](ParticleUpdate& t) {
       ParticleSystem& system = t.AddSystem();
       system.GetReadOnlyState().lengthInSec = 1.0f;
       system.Play();
       system.SetTime(3.0f);
       // Each step adds 0.02 and takes off at most one length: 3.02 becomes 2.02, then 2.04
       // becomes 1.04, then 1.06 becomes 0.06, and 0.08 needs no wrap. A modulo would land on 0.02
       // at once and fail the first check.
       for (float expected : {2.02f, 1.04f, 0.06f, 0.08f})
       {
         Frame(0.02f);
         EXPECT_NEAR(system.GetTime(), expected, 1e-5f);
       }
     }},
    {"8 live and 5 requested under a cap of 10 make 10",
     [](ParticleUpdate& t) {
       ParticleSystem& system = t.AddSystem();
       system.GetEmissionModule().SetEnabled(false);
       system.GetInitialModule().maxNumParticles = 10;
       // No particle may die during the three frames, or a free place under the cap would change
       // the counts.
       system.SetStartLifetime(100.0f);
       system.Play();
       system.Emit(8);
       Frame(0.02f);
       EXPECT_EQ(system.GetParticleCount(), 8);
       system.Emit(5);
       Frame(0.02f);
       EXPECT_EQ(system.GetParticleCount(), 10);
       EXPECT_EQ(system.GetState().pendingEmitCount, 0) << "the 3 beyond the cap are dropped";
       // One more frame with nothing requested: if the 3 surplus particles had been put off
       // instead of dropped, they would be tried again here.
       Frame(0.02f);
       EXPECT_EQ(system.GetParticleCount(), 10);
     }},
    {"four rate particles of a step are aged 0, 1/4, 2/4 and 3/4 of it",
     [](ParticleUpdate& t) {
       ParticleSystem& system = t.AddSystem();
       system.SetEmissionRate(200.0f);  // 4 per step of 0.02
       system.Play();
       Frame(0.02f);
       ASSERT_EQ(system.GetParticleCount(), 4);
       for (int k = 0; k < 4; ++k)
       {
         // Index 0 is the youngest. For k = 3 the age is 0.02 x 3 / 4 = 0.015, so the lifetime is
         // 0.985 and z is 0.015. Both checks rely on a start lifetime of 1 and a start speed of 1
         // along z.
         const float age = 0.02f * float(k) / 4.0f;
         EXPECT_NEAR(system.GetParticles().lifetime[k], 1.0f - age, 1e-6f) << k;
         EXPECT_NEAR(system.GetParticles().position[k].z, age, 1e-6f) << k;
       }
     }},
    {"a still system emits nothing by distance, not even its bursts; moving 3 units at rate 2 makes 6",
     [](ParticleUpdate& t) {
       ParticleSystem& system = t.AddSystem();
       // Distance is measured in the space the particles live in, so the system has to simulate in
       // world space for its transform's move to count.
       system.GetReadOnlyState().moveWithTransform = false;
       ParticleSystemEmissionData& data = system.GetEmissionModule().GetEmissionDataRef();
       data.type = kEmissionDistance;
       data.rate.SetScalar(2.0f);
       data.burstCount = 1;
       system.Play();
       Frames(10, 0.1f);
       EXPECT_EQ(system.GetParticleCount(), 0);
       TransformOf(system).SetPosition(Vector3f(0, 3, 0));
       // The frame of 0.1 runs as four steps of 0.75 units, which is 1.5 particles each at rate 2.
       // The total of 6 is reached only if the half particle is carried from step to step.
       Frame(0.1f);
       EXPECT_EQ(system.GetParticleCount(), 6);
       // In the transform's space the emitter never moves.
       ParticleSystem& local = t.AddSystem();
       local.GetEmissionModule().GetEmissionDataRef().type = kEmissionDistance;
       local.Play();
       // A frame runs before the move, so that the following one has an earlier position to
       // compare with, just as in the world space case.
       Frame(0.1f);
       TransformOf(local).SetPosition(Vector3f(0, 3, 0));
       Frame(0.1f);
       EXPECT_EQ(local.GetParticleCount(), 0);
     }},
    {"a growth the memory cannot hold logs one error and adds nothing",
     [](ParticleUpdate& t) {
       ParticleSystem& system = t.AddSystem();
       system.GetEmissionModule().SetEnabled(false);
       // The cap has to allow the request, or the count would be trimmed before the buffer is
       // asked to grow.
       system.GetInitialModule().maxNumParticles = INT32_MAX;
       system.Play();
       system.Emit(INT32_MAX);  // 2^31 particles need some 137 GB
       // The capture starts after the set-up, so it counts the messages of the one frame only.
       LogCapture log;
       Frame(0.02f);
       EXPECT_EQ(log.Take().size(), 1u);
       EXPECT_EQ(system.GetParticleCount(), 0);
       // The failed request is discarded as a whole. Were it kept, the next frame would try the
       // same growth and log again.
       EXPECT_EQ(system.GetState().pendingEmitCount, 0);
       // A small request afterwards shows that the failed growth left the particle arrays usable.
       system.Emit(3);
       Frame(0.02f);
       EXPECT_EQ(system.GetParticleCount(), 3);
     }},
    {"a start lifetime shorter than the birth age removes the particle in its step",
     [](ParticleUpdate& t) {
       ParticleSystem& system = t.AddSystem();
       system.SetEmissionRate(200.0f);
       system.SetStartLifetime(0.003f);  // ages 0, 0.005, 0.01, 0.015
       system.Play();
       Frame(0.02f);
       // Only the particle of age 0 has lifetime left. The next one is already 0.005 old with a
       // lifetime of 0.003, so it is gone before the step ends.
       EXPECT_EQ(system.GetParticleCount(), 1);
     }},
  };
  for (const UpdateRow& row : rows)
  {
    SCOPED_TRACE(row.name);
    // All rows run on the same fixture object and none destroys its systems, so a row should check
    // only the systems it added. A row whose system kept logging would also upset the count of one
    // error in the growth case.
    row.run(*this);
  }
}

// The module's own count per interval.
int64_t EmitOnce(ParticleSystemEmissionState& state, ParticleSystemEmissionData& data, float from, float to, float dt,
                 float length, const Vector3f& velocity = Vector3f::zero)
{
  // This second output is dropped here; the distance row calls Emit itself to check it. The state
  // carries the fraction of a particle between calls, so consecutive intervals must share one
  // state, and a fresh state starts from nothing.
  int64_t rateCount = 0;
  return EmissionModule::Emit(state, rateCount, data, velocity, from, to, dt, length);
}

TEST(EmissionModule, CountsRateAndBurstsPerInterval)
{
  // setUp fills the data of a new module and check then calls Emit on that same data, so a check
  // may go on changing it, as the one for used bursts does.
  struct Row
  {
    const char* name;
    std::function<void(ParticleSystemEmissionData&)> setUp;
    std::function<void(ParticleSystemEmissionData&)> check;
  };
  const auto bursts = [](ParticleSystemEmissionData& data, std::initializer_list<std::pair<float, uint16_t>> list) {
    // Without a rate, every counted particle comes from a burst. A row that wants both has to set
    // its rate after calling this.
    data.rate.SetScalar(0.0f);
    int i = 0;
    for (const auto& [time, count] : list)
    {
      // Time and count share the index, which is advanced only in the second assignment. Nothing
      // here limits it, so a list must fit the data's burst arrays; the longest one used has four
      // entries.
      data.burstTime[i] = time;
      data.burstParticleCount[i++] = count;
    }
    data.burstCount = uint8_t(i);
  };
  // The set-ups written with [&] refer to the bursts lambda above, so the table must not outlive
  // this function.
  const Row rows[] = {
    {"rate 10 in steps of 0.02: one particle about every fifth step, spacing 5",
     [](ParticleSystemEmissionData& data) { data.rate.SetScalar(10.0f); },
     [](ParticleSystemEmissionData& data) {
       ParticleSystemEmissionState state;
       int64_t total = 0;
       float time = 0.0f;
       for (int step = 0; step < 50; ++step)
       {
         const int64_t n = EmitOnce(state, data, time, time + 0.02f, 0.02f, 5.0f);
         EXPECT_LE(n, 1);
         // The spacing counts steps and not seconds: 10 x 0.02 is 0.2 particles a step, so one
         // particle comes every 1 / 0.2 = 5 steps. That the cycle length passed in is also 5 is a
         // coincidence.
         EXPECT_NEAR(state.spacing, 5.0f, 1e-4f);
         total += n;
         time += 0.02f;
       }
       // 50 steps of 0.2 make 10, but the carried float sum may end just short of the tenth
       // particle, so 9 is accepted too.
       EXPECT_GE(total, 9);
       EXPECT_LE(total, 10);
     }},
    {"rate 100 in steps of 0.025 alternates 2 and 3",
     [](ParticleSystemEmissionData& data) { data.rate.SetScalar(100.0f); },
     [](ParticleSystemEmissionData& data) {
       ParticleSystemEmissionState state;
       // 100 x 0.025 is 2.5 a step: the first step emits 2 and carries 0.5, the second reaches 3
       // and carries nothing. The interval can stay the same in every call, because the rate's
       // count depends on dt alone.
       for (int step = 0; step < 8; ++step)
         EXPECT_EQ(EmitOnce(state, data, 0.0f, 0.025f, 0.025f, 5.0f), step % 2 == 0 ? 2 : 3);
     }},
    {"a burst of 30 at 0 of a looping cycle of 2 fires at the start and in every wrapping step",
     [&](ParticleSystemEmissionData& data) { bursts(data, {{0.0f, 30}}); },
     [](ParticleSystemEmissionData& data) {
       ParticleSystemEmissionState state;
       EXPECT_EQ(EmitOnce(state, data, 0.0f, 0.02f, 0.02f, 2.0f), 30);
       EXPECT_EQ(EmitOnce(state, data, 0.02f, 0.04f, 0.02f, 2.0f), 0);
       // An end smaller than the start marks a wrapping step. This one covers 1.99 to 2 and then 0
       // to 0.01, which takes in the burst at 0 again.
       EXPECT_EQ(EmitOnce(state, data, 1.99f, 0.01f, 0.02f, 2.0f), 30);
     }},
    {"a burst at exactly the length fires only in a wrapping step",
     [&](ParticleSystemEmissionData& data) { bursts(data, {{2.0f, 7}}); },
     [](ParticleSystemEmissionData& data) {
       ParticleSystemEmissionState state;
       // An interval includes its start but not its end, so 1.98 to 2.0 misses a burst at 2.0, and
       // the empty interval from 2.0 to 2.0 below misses it as well. The part of a wrapping step
       // before the wrap does include the length.
       EXPECT_EQ(EmitOnce(state, data, 1.98f, 2.0f, 0.02f, 2.0f), 0) << "non-looping: clamped at the length";
       EXPECT_EQ(EmitOnce(state, data, 2.0f, 2.0f, 0.0f, 2.0f), 0);
       EXPECT_EQ(EmitOnce(state, data, 1.99f, 0.01f, 0.02f, 2.0f), 7) << "looping";
     }},
    {"only the used bursts count, at most four",
     [&](ParticleSystemEmissionData& data) { bursts(data, {{0.0f, 1}, {0.0f, 2}, {0.0f, 4}, {0.0f, 8}}); },
     [](ParticleSystemEmissionData& data) {
       // The counts 1, 2, 4 and 8 are separate bits, so the sum tells which bursts fired: two used
       // give 3, four give 15. A burstCount of 9 still gives 15, because the count is limited to
       // four before the arrays are read.
       for (const auto& [used, expected] : {std::pair{0, 0}, std::pair{2, 3}, std::pair{4, 15}, std::pair{9, 15}})
       {
         data.burstCount = uint8_t(used);
         ParticleSystemEmissionState state;
         EXPECT_EQ(EmitOnce(state, data, 0.0f, 0.02f, 0.02f, 5.0f), expected) << used;
       }
     }},
    {"distance: 3 units at rate 2 make 6, bursts never",
     [&](ParticleSystemEmissionData& data) {
       bursts(data, {{0.0f, 30}});
       data.type = kEmissionDistance;
       // Must follow the call to bursts, which sets the rate to 0.
       data.rate.SetScalar(2.0f);
     },
     [](ParticleSystemEmissionData& data) {
       ParticleSystemEmissionState state;
       int64_t rateCount = 0;
       // A speed of 30 over 0.1 seconds is 3 units, and at rate 2 that makes 6. The interval
       // starts at 0, where the burst of 30 lies, so counting bursts would give 36.
       EXPECT_EQ(EmissionModule::Emit(state, rateCount, data, Vector3f(0, 30, 0), 0.0f, 0.1f, 0.1f, 5.0f), 6);
       EXPECT_EQ(rateCount, 6);
       EXPECT_EQ(EmitOnce(state, data, 0.1f, 0.2f, 0.1f, 5.0f), 0);
     }},
    {"a negative rate: a file's becomes 0, a script's counts as 0",
     [](ParticleSystemEmissionData& data) { data.rate.SetScalar(-5.0f); },
     [](ParticleSystemEmissionData& data) {
       ParticleSystemEmissionState state;
       // The negative rate goes straight into Emit here, which has to cope with it by itself. The
       // separate module below goes through CheckConsistency, which rewrites the stored value to
       // 0.
       EXPECT_EQ(EmitOnce(state, data, 0.0f, 1.0f, 1.0f, 5.0f), 0);
       EmissionModule module;
       module.GetEmissionDataRef().rate.scalar = -5.0f;
       module.CheckConsistency();
       EXPECT_EQ(module.GetEmissionDataRef().rate.scalar, 0.0f);
     }},
    {"a rate beyond any buffer stays a finite count with nothing carried",
     [](ParticleSystemEmissionData& data) { data.rate.SetScalar(std::numeric_limits<float>::infinity()); },
     [](ParticleSystemEmissionData& data) {
       ParticleSystemEmissionState state;
       EXPECT_GT(EmitOnce(state, data, 0.0f, 0.02f, 0.02f, 5.0f), int64_t(INT32_MAX));
       // Infinity less its whole part is not a number, and carrying that would spoil every later
       // count of this state. The remainder is therefore dropped when the count is limited.
       EXPECT_EQ(state.remainder, 0.0f);
     }},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    EmissionModule module;
    row.setUp(module.GetEmissionDataRef());
    row.check(module.GetEmissionDataRef());
  }
}

TEST_F(ParticleUpdate, EachStartValueAndGravityCase)
{
  {
    SCOPED_TRACE("a file's lifetime of 0.01 loads as 0.05, a size of -2 as 0");
    InitialModule module;
    module.startLifetime.scalar = 0.01f;
    module.startSize.scalar = -2.0f;
    module.CheckConsistency();
    EXPECT_EQ(module.startLifetime.scalar, 0.05f);
    EXPECT_EQ(module.startSize.scalar, 0.0f);
  }
  {
    SCOPED_TRACE("lifetimes between -1 and 3: below r 0.25 they are 0 and go in the next step");
    ParticleSystem& system = AddSystem();
    system.GetEmissionModule().SetEnabled(false);
    // The start lifetime is -1 + 4r, held at 0 from below. An r of 0.2 gives -0.2 and so 0, and an
    // r of 0.3 gives 0.2.
    SetTwoScalars(system.GetInitialModule().startLifetime, -1.0f, 3.0f);
    system.Play();
    system.Emit(200);
    Frame(0.02f);
    ASSERT_EQ(system.GetParticleCount(), 200) << "born at the end of the step, aged 0";
    int32_t zero = 0, outliving = 0;
    for (int32_t i = 0; i < 200; ++i)
    {
      const float r = system.GetParticles().randomSeed[i];
      EXPECT_EQ(system.GetParticles().lifetime[i] == 0.0f, r <= 0.25f) << r;
      zero += r <= 0.25f ? 1 : 0;
      // Counted apart from the zero lifetimes, since an r of 0.2525 gives 0.01, which is above 0
      // but still too short for the next step. A lifetime of exactly 0.02 ends that step at 0 and
      // is counted as still there, as the newborn ones at 0 are.
      outliving += system.GetParticles().lifetime[i] >= 0.02f ? 1 : 0;
    }
    // About a quarter of the 200, some 50, should be zero. The low bound only makes sure that the
    // checks above met such particles at all.
    EXPECT_GT(zero, 20);
    Frame(0.02f);
    EXPECT_EQ(system.GetParticleCount(), outliving);
  }
  {
    SCOPED_TRACE("gravity 1 in world space: -0.1962 per step of 0.02");
    ParticleSystem& system = AddSystem();
    system.GetReadOnlyState().moveWithTransform = false;
    system.GetEmissionModule().SetEnabled(false);
    system.SetGravityModifier(1.0f);
    system.Play();
    PlaceOneParticle(system, Vector3f(0, 1, 0));
    Frame(0.02f);
    EXPECT_FLOAT_EQ(system.GetParticles().velocity[0].y, 1.0f + kGravityStep);
  }
  {
    SCOPED_TRACE("in a local system turned 90 degrees about z, gravity pulls along the local axis that points down");
    ParticleSystem& system = AddSystem();
    TransformOf(system).SetRotation(AxisAngleToQuaternion(Vector3f::zAxis, 3.14159265f * 0.5f));
    system.GetEmissionModule().SetEnabled(false);
    system.SetGravityModifier(1.0f);
    system.Play();
    PlaceOneParticle(system, Vector3f::zero);
    Frame(0.02f);
    const Vector3f v = system.GetParticles().velocity[0];
    // Turned by 90 degrees about z, the local x axis points up in the world, so world down is the
    // local -x and the pull shows in x instead of y.
    EXPECT_NEAR(v.x, kGravityStep, 1e-6f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
  }
  {
    SCOPED_TRACE("a cap of 0 (or below) creates nothing");
    for (int32_t cap : {0, -5})
    {
      ParticleSystem& system = AddSystem();
      system.GetInitialModule().maxNumParticles = cap;
      // Both sources are tried, the rate and the explicit request below, since the cap has to hold
      // for either.
      system.SetEmissionRate(500.0f);
      system.Play();
      system.Emit(5);
      Frame(0.02f);
      EXPECT_EQ(system.GetParticleCount(), 0);
    }
  }
  {
    SCOPED_TRACE("colour between two colours and size between two constants share r: the largest are the most max-coloured");
    ParticleSystem& system = AddSystem();
    system.GetEmissionModule().SetEnabled(false);
    MinMaxGradient& color = system.GetInitialModule().startColor;
    color.minMaxState = kMMGTwoColors;
    color.minColor = ColorRGBA32(0, 0, 0, 255);
    color.maxColor = ColorRGBA32(255, 255, 255, 255);
    SetTwoScalars(system.GetInitialModule().startSize, 1.0f, 5.0f);
    system.Play();
    system.Emit(50);
    Frame(0.02f);
    const ParticleSystemParticles& p = system.GetParticles();
    for (int32_t i = 0; i < 50; ++i)
    {
      EXPECT_NEAR(p.size[i], 1.0f + 4.0f * p.randomSeed[i], 1e-5f);
      // The red channel is a rounded byte, so it may be off by about one from 255 x r. An r of 0.5
      // should give a size of 3 and a red near 127.
      EXPECT_NEAR(float(p.color[i].r), 255.0f * p.randomSeed[i], 1.5f);
      for (int32_t j = 0; j < 50; ++j)
      {
        if (p.size[i] > p.size[j])
        {
          // Equal is allowed, because two slightly different sizes can round to the same byte of
          // red.
          EXPECT_GE(p.color[i].r, p.color[j].r);
        }
      }
    }
  }
  {
    SCOPED_TRACE("a file's disabled initial module still starts particles and applies gravity");
    ParticleSystem& system = AddSystem();
    system.GetInitialModule().SetEnabled(false);
    system.SetGravityModifier(1.0f);
    system.GetReadOnlyState().moveWithTransform = false;
    system.GetEmissionModule().SetEnabled(false);
    system.Play();
    system.Emit(1);
    // Two frames are needed. The first creates the particle at the end of its step, before gravity
    // has touched it, and the second applies a single gravity step, so the expected velocity is
    // one kGravityStep and not two.
    Frame(0.02f);
    Frame(0.02f);
    ASSERT_EQ(system.GetParticleCount(), 1);
    EXPECT_FLOAT_EQ(system.GetParticles().velocity[0].y, kGravityStep);
  }
}

// Worked from the formulas by hand-run float arithmetic: seed 7, shape off,
// rate 10, start speed between 1 and 3, gravity at half strength in world
// space, 50 frames of 0.02.
TEST_F(ParticleUpdate, SeedSevenAfterOneSecondGivesTheWorkedValues)
{
  // The seed and the disabled shape are not set in this test, so they have to come with the system
  // from AddSystem. A change to those defaults would change all the values below.
  ParticleSystem& system = AddSystem();
  system.GetReadOnlyState().moveWithTransform = false;
  system.SetEmissionRate(10.0f);
  system.SetGravityModifier(0.5f);
  SetTwoScalars(system.GetInitialModule().startSpeed, 1.0f, 3.0f);
  system.Play();
  Frames(50, 0.02f);
  // Comparing bit patterns leaves no tolerance and even tells 0 from -0. The copy through memcpy
  // is the well-defined way to read a float's bytes.
  const auto bits = [](float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
  };
  // 50 steps at 0.2 particles each nominally make ten, but the tenth is due just as the second
  // ends, and the carried float sum has not quite reached it.
  ASSERT_EQ(system.GetParticleCount(), 9);
  const ParticleSystemParticles& p = system.GetParticles();
  EXPECT_EQ(bits(p.position[0].x), 0u);
  // Particle 0 was born at 0.1, so gravity acted on it in 45 steps of 0.02. At half strength the
  // drop is 4.905 x 0.0004 x 45 x 46 / 2 = 2.0307, and the downward speed is 4.905 x 0.9 = 4.4145.
  EXPECT_EQ(bits(p.position[0].y), 0xc001f67du);  // -2.03066945
  // With r = 0.4902 the start speed is 1 + 2 x 0.4902 = 1.9804, and 0.9 seconds of it along z make
  // 1.7824. The lifetime left is 1 - 0.9 = 0.1.
  EXPECT_EQ(bits(p.position[0].z), 0x3fe424f1u);  // 1.78237736
  EXPECT_EQ(bits(p.velocity[0].y), 0xc08d4394u);  // -4.41449928
  EXPECT_EQ(bits(p.velocity[0].z), 0x3ffd7e66u);  // 1.98041987
  EXPECT_EQ(bits(p.lifetime[0]), 0x3dcccd00u);    // 0.100000381
  EXPECT_FLOAT_EQ(p.randomSeed[0], 0.490209877f);
}

// 100 systems of mixed settings (rate, bursts, gravity, space, cycle,
// lifetime and speed spreads, inherited velocity), their emitters moving,
// for 40 frames of varying length; every byte of every particle array and
// of the bounds and times afterwards.
std::vector<uint8_t> RunHundredSystems(ParticleUpdate& t, JobScheduler* scheduler)
{
  std::vector<ParticleSystem*> systems;
  for (int i = 0; i < 100; ++i)
  {
    ParticleSystem& system = t.AddSystem(Vector3f(float(i), 0, 0));
    ParticleSystemReadOnlyState& ro = system.GetReadOnlyState();
    ro.moveWithTransform = i % 2 == 0;
    ro.lengthInSec = 0.5f + 0.1f * float(i % 7);
    ro.looping = i % 5 != 0;
    ro.randomSeed = uint32_t(100 + i);
    // Has to come after the seed is written, because the module is handed this state here.
    system.GetInitialModule().AwakeFromLoad(ro);
    system.SetEmissionRate(50.0f + float(i));
    system.SetGravityModifier(float(i % 3) * 0.5f);
    SetTwoScalars(system.GetInitialModule().startLifetime, 0.2f, 1.5f);
    SetTwoScalars(system.GetInitialModule().startSpeed, 0.5f, 4.0f);
    system.GetInitialModule().inheritVelocity = 0.25f;
    ParticleSystemEmissionData& data = system.GetEmissionModule().GetEmissionDataRef();
    data.burstCount = 1;
    data.burstTime[0] = 0.1f;
    data.burstParticleCount[0] = uint16_t(i % 40);
    system.Play();
    systems.push_back(&system);
  }
  for (int frame = 0; frame < 40; ++frame)
  {
    for (size_t i = 0; i < systems.size(); ++i)
      ParticleUpdate::TransformOf(*systems[i]).SetPosition(Vector3f(float(i), 0.1f * float(frame), 0.05f * float(frame * frame)));
    // Calls the list update directly so that the scheduler can be chosen. The frame lengths cycle
    // through 0.015, 0.02, 0.025, 0.03 and 0.035.
    ParticleSystem::UpdateList(ParticleSystem::GetUpdateList(), 0.015f + 0.005f * float(frame % 5), false, scheduler);
  }
  std::vector<uint8_t> bytes;
  const auto add = [&bytes](const auto* data, size_t n) { AppendBytes(bytes, data, n); };
  for (ParticleSystem* system : systems)
  {
    const ParticleSystemParticles& p = system->GetParticles();
    // The count is taken from each system, so a run with a different number of particles also
    // differs in the size of its result.
    const size_t n = p.array_size();
    add(p.position.data(), n);
    add(p.velocity.data(), n);
    add(p.animatedVelocity.data(), n);
    add(p.rotation.data(), n);
    add(p.angularVelocity.data(), n);
    add(p.size.data(), n);
    add(p.color.data(), n);
    add(p.randomSeed.data(), n);
    add(p.lifetime.data(), n);
    add(p.startLifetime.data(), n);
    add(&system->GetState().bounds, 1);
    add(&system->GetState().time, 1);
    add(&system->GetState().emissionState, 1);
  }
  // The systems must be gone before the next run on this fixture, or that run's updates would work
  // on them as well.
  t.DestroySystems();
  return bytes;
}

TEST_F(ParticleUpdate, ResultsDependOnlyOnDataSeedAndDeltaTimesNotOnWorkers)
{
  // Without a scheduler the update runs on the calling thread, and this result is the reference
  // for all later runs.
  const std::vector<uint8_t> inline1 = RunHundredSystems(*this, nullptr);
  // Guards against a comparison that would pass because the systems hold next to nothing.
  EXPECT_GT(inline1.size(), 100000u) << "the systems hold particles";
  EXPECT_EQ(RunHundredSystems(*this, nullptr), inline1) << "a second run from the same data and seeds";
  EXPECT_EQ(RunHundredSystems(*this, &GetJobScheduler()), inline1) << "the process's scheduler";
  // The scheduler's workers share process-wide wake-ups: one scheduler at a time.
  DestroyJobScheduler();
  for (int32_t workers : {1, 2, 4})
  {
    JobScheduler scheduler(workers, kJobSchedulerGroupCount);
    EXPECT_EQ(RunHundredSystems(*this, &scheduler), inline1) << workers << " workers";
  }
  // The checks in between do not return on failure, so this line is reached even after a mismatch.
  // The flag records that the scheduler now in place was made by this test.
  CreateJobScheduler();
  m_OwnsScheduler = true;
}

TEST_F(ParticleUpdate, SimulateRunsTheLastStretchInFixedStepsAndStaysPaused)
{
  {
    SCOPED_TRACE("0.00005 only prepares and finishes");
    ParticleSystem& system = AddSystem();
    system.SetEmissionRate(100.0f);
    system.Simulate(0.00005f);
    EXPECT_EQ(system.GetParticleCount(), 0);
    EXPECT_EQ(system.GetTime(), 0.0f);
    EXPECT_FALSE(system.IsPlaying());
  }
  {
    SCOPED_TRACE("10 s of a looping system of lifetime 1 runs about 1 s of it: its time and particles as if it ran all");
    ParticleSystem& system = AddSystem();
    system.SetEmissionRate(100.0f);
    // A particle lives 1 second, so only those born in the last second can still exist, and rate
    // 100 makes about 100 of them. Running just that stretch is enough, provided that the time
    // ends at the same 0.3 into the cycle as a full run.
    system.Simulate(10.3f);
    EXPECT_FALSE(system.IsPlaying());
    EXPECT_FALSE(system.GetState().needRestart);
    EXPECT_NEAR(system.GetTime(), 0.3f, 1e-3f);
    EXPECT_NEAR(system.GetParticleCount(), 100, 2);
    for (float life : system.GetParticles().lifetime)
      EXPECT_LE(life, 1.0f);
  }
  {
    SCOPED_TRACE("past the end of a non-looping cycle and its lifetimes nothing runs");
    ParticleSystem& system = AddSystem();
    system.SetLoop(false);
    system.Simulate(7.0f);
    EXPECT_EQ(system.GetParticleCount(), 0);
    // The one case here in which Simulate leaves the system playing, so a caller cannot count on a
    // paused system after every call.
    EXPECT_TRUE(system.IsPlaying()) << "the play before the refusal stays";
  }
  {
    SCOPED_TRACE("a time that is not finite is refused with an error and changes nothing");
    ParticleSystem& system = AddSystem();
    LogCapture log;
    for (float t : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
      system.Simulate(t);
    // One error for each of the two calls: infinity and the value that is not a number are both
    // turned away before anything starts.
    EXPECT_EQ(log.Take().size(), 2u);
    EXPECT_FALSE(system.IsPlaying());
    EXPECT_EQ(system.GetParticleCount(), 0);
  }
  {
    SCOPED_TRACE("a prewarmed huge lifetime runs at most the bounded steps, with one warning");
    ParticleSystem& system = AddSystem();
    system.GetReadOnlyState().prewarm = true;
    system.SetStartLifetime(1e30f);
    // With no emission the steps stay cheap, since no particles pile up under the enormous
    // lifetime.
    system.SetEmissionRate(0.0f);
    LogCapture log;
    system.Simulate(1.0f);
    EXPECT_EQ(log.Take().size(), 1u);
    EXPECT_FALSE(system.IsPlaying());
  }
}

TEST_F(ParticleUpdate, SubEmitterCyclesEndTheLifetimeWalk)
{
  ParticleSystem& a = AddSystem();
  ParticleSystem& b = AddSystem();
  ParticleSystem& c = AddSystem();
  a.SetStartLifetime(1.0f);
  b.SetStartLifetime(2.0f);
  c.SetStartLifetime(4.0f);
  // a -> b -> c -> a, and c names itself.
  a.GetSubModule().subEmitters[kSubEmitterDeath] = PPtr<ParticleSystem>::FromInstanceID(b.GetInstanceID());
  b.GetSubModule().subEmitters[kSubEmitterBirth] = PPtr<ParticleSystem>::FromInstanceID(c.GetInstanceID());
  c.GetSubModule().subEmitters[kSubEmitterBirth] = PPtr<ParticleSystem>::FromInstanceID(a.GetInstanceID());
  c.GetSubModule().subEmitters[kSubEmitterCollision] = PPtr<ParticleSystem>::FromInstanceID(c.GetInstanceID());
  // The argument stands for the system's own lifetime. The walk adds b and c and stops when it
  // meets a again; without that stop the cycle would go on for ever.
  EXPECT_FLOAT_EQ(a.GetMaxLifetimeWithSubEmitters(1.0f), 1.0f + 2.0f + 4.0f);
  // Passing 0 leaves out c's own 4, so only a and b count. The link from c to itself adds nothing.
  EXPECT_FLOAT_EQ(c.GetMaxLifetimeWithSubEmitters(0.0f), 1.0f + 2.0f);
}

// The player loop's particle step, with a clock the test moves.
TEST_F(ParticleUpdate, ThePlayerLoopHookUpdatesTheListByTheFramesDeltaTime)
{
  // An assertion that ends the test, because the loop below calls through this pointer.
  ASSERT_EQ(GetPlayerLoopHooks().particleSystemUpdateAll, &ParticleSystem::UpdateAll);
  ParticleSystem& system = AddSystem();
  system.SetEmissionRate(100.0f);
  system.Play();
  // The time is set before the clock is installed and reset, so the first delta is measured from
  // 10.
  gNow = 10;
  SetGameClock(GameClock{&ReadNow, &SleepNow});
  m_Time.ResetTime();
  int32_t last = 0;
  for (int frame = 0; frame < 5; ++frame)
  {
    gNow += 0.05;
    // Must come before the hook, which takes the frame's delta time from here. Each 0.05 at rate
    // 100 brings about 5 particles, and the five frames are too short for one to die, so the count
    // has to rise each time.
    m_Time.Update();
    GetPlayerLoopHooks().particleSystemUpdateAll();
    EXPECT_GT(system.GetParticleCount(), last) << frame;
    last = system.GetParticleCount();
  }
  // Takes the test's clock out again, so that later tests do not read a time that stands still.
  SetGameClock(GameClock{nullptr, nullptr});
}
}
