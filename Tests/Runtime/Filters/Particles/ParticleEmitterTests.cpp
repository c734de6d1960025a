// The legacy emitter base: emission per frame, limits, the script
// operations on particles and the stored form.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>
#include "Tests/Runtime/Filters/Particles/LegacyParticleTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// The x position doubles as the particle's name in the checks. startEnergy follows energy, so
// passing 0 or less makes a particle that SetParticles drops.
ScriptingParticle LiveScriptParticle(float x, float energy)
{
  ScriptingParticle p{};
  p.position = Vector3f(x, 0, 0);
  p.size = 1;
  p.energy = energy;
  p.startEnergy = energy;
  p.color = ColorRGBAf(1, 1, 1, 1);
  return p;
}

struct EmitterCase
{
  const char* name;
  // Takes the fixture as an argument because the table's lambdas capture nothing; each one reaches
  // the clock and the Make helpers through it.
  std::function<void(LegacyParticleTest&)> run;
};
}

// Each row builds its own emitter and its game objects go after it; the clock
// and random states run on through the table, so rows use fixed rates.
TEST_F(LegacyParticleTest, EmissionLimitsAndScriptOperations)
{
  const EmitterCase cases[] = {
    {"a frame below 0.0001 s updates nothing",
     [](LegacyParticleTest& t) {
       LegacyParticleTest& self = t;
       self.Frame();  // the clock off 0, where it reports a nominal step
       // At 600 per second one ordinary 1/60 s frame would add 10 particles, so even a single
       // update that slipped through would change the count.
       auto& emitter = self.MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, 600.0f, 5.0f);
       self.AddAnimator(emitter);
       // Velocity 1 and energy 5 make motion and ageing visible: an animator step of any real
       // length would change both values checked below.
       emitter.EmitParticle(Vector3f::zero, Vector3f(1, 0, 0), 1, 5, ColorRGBA32(1, 2, 3, 4), 0, 0);
       self.m_Time.SetTimeScale(0.0f);
       self.Frames(3);
       // The clock is shared with the rows that follow, which would stand still if the scale
       // stayed at 0.
       self.m_Time.SetTimeScale(1.0f);
       ASSERT_EQ(1, emitter.GetParticleCount());
       EXPECT_EQ(Vector3f::zero, emitter.GetParticles()[0].position);
       EXPECT_EQ(5.0f, emitter.GetParticles()[0].energy);
     }},
    {"0.5 per second at 60 frames per second carries the fraction",
     [](LegacyParticleTest& t) {
       LegacyParticleTest& self = t;
       auto& emitter = self.MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, 0.5f, 1000.0f);
       // 110 frames add 110 x 0.5 / 60 = 0.917, short of a whole particle. Frame 130 brings the
       // sum to 1.083 and frame 250 to 2.083, far enough past the whole numbers that rounding
       // can't move an emission across a check.
       self.Frames(110);
       EXPECT_EQ(0, emitter.GetParticleCount());
       EXPECT_NEAR(110 * 0.5f / 60, emitter.GetEmissionAccumulator(), 1e-4);
       self.Frames(20);
       EXPECT_EQ(1, emitter.GetParticleCount());
       self.Frames(120);
       EXPECT_EQ(2, emitter.GetParticleCount());
     }},
    {"maxEnergy 0.2 at 51 per second: capacity 11, rate 11",
     [](LegacyParticleTest& t) {
       LegacyParticleTest& self = t;
       // 51 x 0.2 = 10.2 particles can be alive at once, which becomes a capacity of 11. No
       // animator is added, so nothing ages and the array is still full in the second frame.
       auto& emitter = self.MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, 51.0f, 0.2f);
       self.Frame(1);
       EXPECT_EQ(11u, emitter.GetParticles().capacity());
       EXPECT_EQ(11, emitter.GetParticleCount()) << "51 clamped to the capacity, over one second";
       self.Frame(1);
       EXPECT_EQ(11, emitter.GetParticleCount()) << "no free capacity, no particle";
     }},
    {"a one-shot of 30 emits once until every particle is gone",
     [](LegacyParticleTest& t) {
       LegacyParticleTest& self = t;
       auto& emitter = self.MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, 30.0f, 1.0f);
       emitter.oneShot = true;
       self.AddAnimator(emitter);
       self.Frame(10);
       ASSERT_EQ(30, emitter.GetParticleCount());
       int32_t frames = 0;
       // Energy 1 in steps of 0.1 s runs out after about ten frames. The limit of 20 ends the loop
       // if the particles never die.
       while (emitter.GetParticleCount() != 0 && frames < 20)
       {
         self.Frame(10);
         ++frames;
         // All 30 share one energy, so they go in the same frame; a count in between would mean
         // early deaths or emission before the array was empty.
         EXPECT_TRUE(emitter.GetParticleCount() == 30 || emitter.GetParticleCount() == 0) << frames;
       }
       EXPECT_GE(frames, 10);
       self.Frame(10);
       EXPECT_EQ(30, emitter.GetParticleCount()) << "the next burst";
     }},
    {"Emit(5) on a moved emitter: at the new position, no inherited velocity",
     [](LegacyParticleTest& t) {
       LegacyParticleTest& self = t;
       auto& emitter = self.MakeEmitter<EllipsoidParticleEmitter>();
       // A zero ellipsoid leaves no random offset, so the spawn position can be compared exactly.
       emitter.ellipsoid = Vector3f::zero;
       emitter.emitterVelocityScale = 1.0f;
       // Runs an update at the origin before the move. With a velocity scale of 1, a velocity
       // taken from the 10 unit jump would show in the particles.
       self.Frame();
       self.TransformOf(emitter).SetPosition(Vector3f(10, 0, 0));
       emitter.Emit(5);
       ASSERT_EQ(5, emitter.GetParticleCount());
       for (const Particle& p : emitter.GetParticles())
       {
         EXPECT_EQ(Vector3f(10, 0, 0), p.position);
         EXPECT_EQ(Vector3f::zero, p.velocity);
       }
     }},
    {"20000 assigned: one error, the first 16250 with energy kept",
     [](LegacyParticleTest& t) {
       LegacyParticleTest& self = t;
       auto& emitter = self.MakeEmitter<EllipsoidParticleEmitter>();
       std::vector<ScriptingParticle> source;
       // Even indices live and odd ones are dead. Of the first 16250, that leaves 8125, and the
       // last of them, source 16248, lands at index 8124 because removal keeps the order.
       for (int32_t i = 0; i < 20000; ++i)
         source.push_back(LiveScriptParticle(float(i), i % 2 == 0 ? 1.0f : 0.0f));
       LogCapture log;
       emitter.SetParticles(source.data(), int32_t(source.size()));
       EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "You are assigning more than 16250 particles"));
       ASSERT_EQ(8125, emitter.GetParticleCount());
       EXPECT_EQ(16248.0f, emitter.GetParticles()[8124].position.x);
       EXPECT_EQ(16249.0f, emitter.GetInfo().bounds.GetMax().x) << "dropped particles still widen the bounds";
     }},
    {"assigned particles: energy 0 removed, startEnergy raised, angles and colour converted",
     [](LegacyParticleTest& t) {
       LegacyParticleTest& self = t;
       auto& emitter = self.MakeEmitter<EllipsoidParticleEmitter>();
       ScriptingParticle in[3] = {LiveScriptParticle(1, 0), LiveScriptParticle(2, 2), LiveScriptParticle(3, -1)};
       // Below the energy of 2, so the assignment has to raise it to 2.
       in[1].startEnergy = 1;
       in[1].rotation = 180;
       in[1].angularVelocity = -90;
       // Covers rounding and both clamps: 0.5 x 255 = 127.5 becomes 128, 2 becomes 255, -1 becomes
       // 0 and 0.2 becomes 51.
       in[1].color = ColorRGBAf(0.5f, 2.0f, -1.0f, 0.2f);
       emitter.SetParticles(in, 3);
       ASSERT_EQ(1, emitter.GetParticleCount());
       const Particle& p = emitter.GetParticles()[0];
       EXPECT_EQ(2.0f, p.startEnergy);
       EXPECT_FLOAT_EQ(kPI, p.rotation);
       EXPECT_FLOAT_EQ(-kPI / 2, p.angularVelocity);
       EXPECT_EQ(ColorRGBA32(128, 255, 0, 51), p.color);
       ScriptingParticle out{};
       ASSERT_TRUE(emitter.GetParticles(&out, 0, 1));
       EXPECT_FLOAT_EQ(180.0f, out.rotation);
       EXPECT_FLOAT_EQ(-90.0f, out.angularVelocity);
       // The colour is read back from its stored byte, so red returns as 128/255 and not as the
       // 0.5 assigned.
       EXPECT_FLOAT_EQ(128 / 255.0f, out.color.r);
     }},
    {"an explicit particle at 16250 does nothing",
     [](LegacyParticleTest& t) {
       LegacyParticleTest& self = t;
       auto& emitter = self.MakeEmitter<EllipsoidParticleEmitter>();
       std::vector<ScriptingParticle> source(16250, LiveScriptParticle(0, 1));
       emitter.SetParticles(source.data(), int32_t(source.size()));
       // Placed away from the others, which all sit at the origin, so the bounds would reveal it
       // even if the count did not.
       emitter.EmitParticle(Vector3f(5, 5, 5), Vector3f::zero, 1, 1, ColorRGBA32(0, 0, 0, 0), 0, 0);
       EXPECT_EQ(16250, emitter.GetParticleCount());
       EXPECT_EQ(0.0f, emitter.GetInfo().bounds.GetMax().x);
       emitter.Emit(3);
       EXPECT_EQ(16250, emitter.GetParticleCount());
     }},
    {"emit off and on resets the position: no burst of inherited velocity",
     [](LegacyParticleTest& t) {
       LegacyParticleTest& self = t;
       auto& emitter = self.MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, 60.0f);
       emitter.ellipsoid = Vector3f::zero;
       emitter.emitterVelocityScale = 1.0f;
       self.Frame();
       ASSERT_EQ(1, emitter.GetParticleCount());
       emitter.SetEmit(false);
       self.TransformOf(emitter).SetPosition(Vector3f(100, 0, 0));
       // Must come after the move: switching on takes the current position as both the current and
       // the previous one. Otherwise 100 units in 1/60 s would be inherited as 6000 per second.
       emitter.SetEmit(true);
       EXPECT_EQ(Vector3f(100, 0, 0), emitter.GetEmitterPosition());
       EXPECT_EQ(Vector3f(100, 0, 0), emitter.GetPreviousEmitterPosition());
       self.Frame();
       ASSERT_EQ(2, emitter.GetParticleCount());
       EXPECT_EQ(Vector3f(100, 0, 0), emitter.GetParticles()[1].position);
       EXPECT_EQ(Vector3f::zero, emitter.GetParticles()[1].velocity);
     }},
    {"NaN energy or emission settings emit nothing",
     [](LegacyParticleTest& t) {
       LegacyParticleTest& self = t;
       const float nan = std::numeric_limits<float>::quiet_NaN();
       auto& noEnergy = self.MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, 60.0f, nan);
       auto& noRate = self.MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, nan, 1.0f);
       auto& infinite = self.MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, std::numeric_limits<float>::infinity(), 0.0f);
       self.Frames(3);
       EXPECT_EQ(0, noEnergy.GetParticleCount());
       EXPECT_EQ(0, noRate.GetParticleCount());
       EXPECT_EQ(0, infinite.GetParticleCount()) << "0 x infinity is no capacity";
       // The NaN must not reach the info either; it is reported as 0.
       EXPECT_EQ(0.0f, noEnergy.GetInfo().maxEnergy);
     }},
  };
  for (const EmitterCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    c.run(*this);
    // Reached even when an ASSERT in the row fails, since that returns only from the row's lambda.
    // Without it, a row's emitters would keep updating during the next row's frames.
    DestroyMadeObjects();
  }
}

TEST_F(LegacyParticleTest, ParticleReadsOutsideTheArrayCopyNothing)
{
  auto& emitter = MakeEmitter<EllipsoidParticleEmitter>();
  // Particle i has x = i + 1, which the last check uses to tell where a copy began.
  std::vector<ScriptingParticle> source = {LiveScriptParticle(1, 1), LiveScriptParticle(2, 1), LiveScriptParticle(3, 1)};
  emitter.SetParticles(source.data(), 3);
  struct Read
  {
    int32_t first, count;
    bool inside;
  };
  // An empty read at the end, 3 + 0, is still inside. The INT_MAX rows overflow a 32-bit first +
  // count, which could wrap to a negative end and pass a plain comparison with the size.
  const Read reads[] = {{0, 3, true}, {1, 2, true}, {3, 0, true}, {2, 2, false}, {-1, 1, false},
                        {0, -1, false}, {INT_MAX, 2, false}, {1, INT_MAX, false}};
  for (const Read& r : reads)
  {
    SCOPED_TRACE(testing::Message() << r.first << " + " << r.count);
    ScriptingParticle out[3];
    // A marker no source particle holds, so an untouched output can be told from a copied one.
    for (ScriptingParticle& p : out)
      p.position = Vector3f(-7, -7, -7);
    // A new capture for each read keeps one row's error out of the next row's count.
    LogCapture log;
    EXPECT_EQ(r.inside, emitter.GetParticles(out, r.first, r.count));
    EXPECT_EQ(r.inside ? 0u : 1u, CountMessagesContaining(log.Take(), "Reading out of bounds particles"));
    if (!r.inside)
    {
      EXPECT_EQ(Vector3f(-7, -7, -7), out[0].position);
    }
    else if (r.count > 0)
    {
      EXPECT_EQ(Vector3f(float(r.first + 1), 0, 0), out[0].position);
    }
  }
}
