// The particle animator: ageing, colour keys, forces, growth and
// autodestruct, run by its emitter in the player's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include "Tests/Runtime/Filters/Particles/LegacyParticleTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

namespace
{
// An emitter that emits nothing, with an animator; particles come from the test.
struct AnimatedEmitter
{
  // Neither pointer owns its component; both sit on one game object made by the fixture.
  EllipsoidParticleEmitter* emitter;
  ParticleAnimator* animator;
};
}

class ParticleAnimatorTest : public LegacyParticleTest
{
protected:
  AnimatedEmitter MakeAnimated()
  {
    // The default rate of 0 means no particles of its own, so counts and indices depend only on
    // what the test adds.
    auto& emitter = MakeEmitter<EllipsoidParticleEmitter>();
    return {&emitter, &AddAnimator(emitter)};
  }
  static void AddParticle(ParticleEmitter& emitter, const Vector3f& velocity, float energy, float size = 1.0f,
                          const ColorRGBA32& color = ColorRGBA32(1, 2, 3, 4))
  {
    emitter.EmitParticle(Vector3f::zero, velocity, size, energy, color, 0, 0);
  }
};

TEST_F(ParticleAnimatorTest, DampingHalvesTheSpeedOverOneSecondAtAnyFrameRate)
{
  for (int32_t fps : {30, 90})
  {
    SCOPED_TRACE(fps);
    AnimatedEmitter a = MakeAnimated();
    a.animator->damping = 0.5f;
    AddParticle(*a.emitter, Vector3f(10, 0, 0), 100);
    // As many frames as the rate makes one second in both cases. Damping is a share per second: 10
    // falls to 5. Applied once a frame, 0.5 would leave almost nothing after 30 frames.
    Frames(fps, fps);
    ASSERT_EQ(1, a.emitter->GetParticleCount());
    EXPECT_NEAR(5.0f, a.emitter->GetParticles()[0].velocity.x, 1e-3f);
  }
}

TEST_F(ParticleAnimatorTest, SizeGrowthAndTheLargestSize)
{
  struct Case
  {
    // The first three are settings, the last two the expected results. The largest size comes from
    // the emitter's settings and not from live particles: the test's particle grows from 1 to 2 in
    // the second case, while 0.8 is reported.
    float sizeGrow, maxEnergy, maxSize;
    float sizeAfterOneSecond, maxParticleSize;
  };
  const Case cases[] = {
    {-1.0f, 3.0f, 0.1f, 0.0f, 0.1f},  // shrinks to nothing; the largest is the emitter's own
    {1.0f, 3.0f, 0.1f, 2.0f, 0.8f},   // doubles each second; 2^3 x 0.1 after the longest life
    {0.0f, 3.0f, 0.1f, 1.0f, 0.1f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.sizeGrow);
    AnimatedEmitter a = MakeAnimated();
    a.emitter->maxEnergy = c.maxEnergy;
    a.emitter->maxSize = c.maxSize;
    a.animator->sizeGrow = c.sizeGrow;
    AddParticle(*a.emitter, Vector3f::zero, 100);
    Frames(4, 4);
    ASSERT_EQ(1, a.emitter->GetParticleCount());
    EXPECT_NEAR(c.sizeAfterOneSecond, a.emitter->GetParticles()[0].size, 1e-5f);
    EXPECT_NEAR(c.maxParticleSize, a.emitter->GetInfo().maxParticleSize, 1e-6f);
    // Clears this case's emitter away, so the next case runs alone.
    DestroyMadeObjects();
  }
}

TEST_F(ParticleAnimatorTest, ColourKeysFollowTheLifeAndStayOffWhenColourAnimationIsOff)
{
  AnimatedEmitter a = MakeAnimated();
  const ColorRGBA32 keys[5] = {{10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}, {40, 0, 0, 0}, {50, 0, 0, 0}};
  for (int32_t i = 0; i < 5; ++i)
    a.animator->colorAnimation[i] = keys[i];
  // Start energy 4; after the quarter-second frame, energies 2 and 3 are left.
  a.emitter->EmitParticle(Vector3f::zero, Vector3f::zero, 1, 2.25f, ColorRGBA32(0, 0, 0, 0), 0, 0);
  a.emitter->EmitParticle(Vector3f::zero, Vector3f::zero, 1, 3.25f, ColorRGBA32(0, 0, 0, 0), 0, 0);
  a.emitter->EmitParticle(Vector3f::zero, Vector3f::zero, 1, 3.75f, ColorRGBA32(0, 0, 0, 0), 0, 0);
  // EmitParticle takes a single energy, so particles partway through their life are made by
  // copying them out, raising the start energy to 4 and writing them back.
  ScriptingParticle out[3];
  ASSERT_TRUE(a.emitter->GetParticles(out, 0, 3));
  for (ScriptingParticle& p : out)
    p.startEnergy = 4;
  a.emitter->SetParticles(out, 3);
  AnimatedEmitter off = MakeAnimated();
  off.animator->doesAnimateColor = false;
  AddParticle(*off.emitter, Vector3f::zero, 3, 1, ColorRGBA32(7, 8, 9, 10));
  Frame(4);

  ASSERT_EQ(3, a.emitter->GetParticleCount());
  // Five keys span the life from full energy to none, one step for each unit here: energy 4 is key
  // 0, 3 is key 1 and 2 is key 2.
  EXPECT_EQ(keys[2], a.emitter->GetParticles()[0].color);
  EXPECT_EQ(keys[1], a.emitter->GetParticles()[1].color);
  // Energy 3.5 of 4: halfway from key 1 to key 0, w = 128 of 256.
  EXPECT_EQ(ColorRGBA32(15, 0, 0, 0), a.emitter->GetParticles()[2].color);
  EXPECT_EQ(ColorRGBA32(7, 8, 9, 10), off.emitter->GetParticles()[0].color);
}

TEST_F(ParticleAnimatorTest, ThePackedColourLerpIsThePerChannelFormula)
{
  Xorshift128 random;
  // A fixed seed makes a failing pair come up again on the next run.
  random.SetSeed(11);
  for (int32_t i = 0; i < 200000; ++i)
  {
    ColorRGBA32 a, b;
    a.SetPacked(random.Next());
    b.SetPacked(random.Next());
    // The weight stops at 255 of 256, so the second colour is approached but not fully reached.
    const uint32_t w = random.Next() % 256;
    ColorRGBA32 packed;
    packed.SetPacked(LerpPackedColor(a.GetPacked(), b.GetPacked(), w));
    auto channel = [w](uint8_t x, uint8_t y) {
      // The floor matters when a channel falls: from 10 to 9 with w = 1 the step is -1/256, which
      // floors to -1 and gives 9, while integer division would give 10.
      return uint8_t(int32_t(x) + int32_t(std::floor((int32_t(y) - int32_t(x)) * int32_t(w) / 256.0)));
    };
    const ColorRGBA32 expected(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a));
    ASSERT_EQ(expected, packed) << i << " w " << w;
  }
}

TEST_F(ParticleAnimatorTest, AOneShotWithAutodestructDestroysItsGameObjectOnceAfterTheBurst)
{
  // As a one-shot the rate counts as the size of the burst: all 20 particles come in the first
  // frame, where a steady 20 a second would give 2 in a tenth of a second.
  auto& emitter = MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, 20.0f, 0.3f);
  emitter.oneShot = true;
  ParticleAnimator& animator = AddAnimator(emitter);
  animator.SetAutodestruct(true);
  GameObject* doomed = &emitter.GetGameObject();
  // Kept now, because the object cannot be asked for its ID once it is destroyed.
  const int32_t gameObjectID = doomed->GetInstanceID();
  // A second game object whose emitter never emits: it stays armed and alive.
  auto& silent = MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, 20.0f);
  silent.SetEmit(false);
  AddAnimator(silent).SetAutodestruct(true);
  const int32_t silentID = silent.GetGameObject().GetInstanceID();

  Frame(10);
  ASSERT_EQ(20, emitter.GetParticleCount());
  int32_t frames = 0;
  // The limit of 20 frames ends the loop if the destruction never happens.
  while (FindObjectById(gameObjectID) != nullptr && frames < 20)
  {
    const int32_t count = emitter.GetParticleCount();
    // All particles share the energy 0.3, so they die together and no count between 20 and 0 is
    // expected.
    EXPECT_TRUE(count == 20 || count == 0) << "never a second burst";
    EXPECT_LE(m_DelayedCalls.GetQueuedCallCount(), 1u);
    // A frame runs the delayed calls before the particle step, so a destruction queued in one
    // frame is carried out in the next.
    Frame(10);
    ++frames;
  }
  EXPECT_EQ(nullptr, FindObjectById(gameObjectID));
  // A life of 0.3 seconds in steps of a tenth cannot end sooner.
  EXPECT_GE(frames, 3);
  EXPECT_EQ(0u, m_DelayedCalls.GetQueuedCallCount()) << "queued once";
  // The fixture's list still holds the destroyed object's pointer. Removing it keeps a later walk
  // over the list, as in DestroyMadeObjects, from touching it.
  m_GameObjects.erase(std::remove(m_GameObjects.begin(), m_GameObjects.end(), doomed), m_GameObjects.end());
  ASSERT_NE(nullptr, FindObjectById(silentID));
}

TEST_F(ParticleAnimatorTest, ColourKeysRefuseAnythingButFiveColours)
{
  AnimatedEmitter a = MakeAnimated();
  ColorRGBAf colours[5] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0}, {0.5f, 0.5f, 0.5f, 0.5f}};
  EXPECT_FALSE(a.animator->SetColorAnimation(colours, 4));
  // The refused call must leave the keys as they were, here the first one's default.
  EXPECT_EQ(ColorRGBA32(255, 255, 255, 10), a.animator->colorAnimation[0]);
  EXPECT_TRUE(a.animator->SetColorAnimation(colours, 5));
  // 0.5 times 255 is 127.5, which rounds up to 128.
  EXPECT_EQ(ColorRGBA32(128, 128, 128, 128), a.animator->colorAnimation[4]);
}
