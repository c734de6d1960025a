// The particle buffer: exact growth, removal by moving the last particle,
// the optional arrays, and the script records in and out.
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Tests/Support/ObjectDeleter.h"
#include "Tests/Support/ParticleSystemFixtures.h"

namespace
{
// Particle i has position (i, 0, 0) and lifetime i.
void Fill(ParticleSystemParticles& particles, size_t count)
{
  // The arrays must have their size before the loop writes by index.
  particles.array_resize(count);
  for (size_t i = 0; i < count; ++i)
  {
    particles.position[i] = Vector3f(float(i), 0.0f, 0.0f);
    particles.velocity[i] = particles.animatedVelocity[i] = Vector3f::zero;
    particles.rotation[i] = particles.angularVelocity[i] = particles.size[i] = particles.randomSeed[i] = 0.0f;
    particles.color[i] = ColorRGBA32(1, 2, 3, 4);
    // Lifetime and position.x both equal the index, so a test can tell which particle ended up in
    // a slot.
    particles.lifetime[i] = particles.startLifetime[i] = float(i);
  }
}

TEST(ParticleBuffer, GrowsExactlyNeverShrinksAndRemovesByMovingTheLast)
{
  ParticleSystemParticles particles;
  EXPECT_EQ(particles.position.get_memory_label(), kMemDynamicArray);
  Fill(particles, 10);
  // The capacity equals the requested size, with no spare room as a doubling array would have.
  EXPECT_EQ(particles.lifetime.capacity(), 10u);
  particles.array_resize(12);
  EXPECT_EQ(particles.lifetime.capacity(), 12u);
  EXPECT_EQ(particles.position[9].x, 9.0f);
  particles.array_resize(5);
  EXPECT_EQ(particles.array_size(), 5u);
  EXPECT_EQ(particles.color.capacity(), 12u);
  // The optional arrays stay empty while off.
  EXPECT_TRUE(particles.axisOfRotation.empty());
  EXPECT_TRUE(particles.emitAccumulator.empty());

  size_t count = 5;
  // The last particle, 4, is moved into slot 1 and count is lowered through the reference. The
  // arrays keep their size until the caller passes the new count to array_resize, as done for the
  // single particle below.
  particles.element_remove(1, count);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(particles.position[1].x, 4.0f);
  EXPECT_EQ(particles.lifetime[1], 4.0f);

  ParticleSystemParticles one;
  Fill(one, 1);
  count = 1;
  // The removed particle is also the last one, so it would be moved onto itself.
  one.element_remove(0, count);
  one.array_resize(count);
  EXPECT_EQ(one.array_size(), 0u);

  particles.element_swap(0, 3);
  EXPECT_EQ(particles.position[0].x, 3.0f);
  EXPECT_EQ(particles.position[3].x, 0.0f);
}

TEST(ParticleBuffer, OptionalArraysStartAtTheirDefaultsForExistingParticles)
{
  ParticleSystemParticles particles;
  Fill(particles, 3);
  // Switched on after the fill, so the three particles already present must receive the defaults
  // too.
  particles.SetUsesAxisOfRotation();
  particles.SetUsesEmitAccumulator();
  ASSERT_EQ(particles.axisOfRotation.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(particles.axisOfRotation[i], Vector3f(0, 1, 0));
    EXPECT_EQ(particles.emitAccumulator[i], 0.0f);
  }
  // Once on, the optional arrays have to grow with the others, or indexing them by particle would
  // run past their end.
  particles.array_resize(4);
  EXPECT_EQ(particles.axisOfRotation.size(), 4u);
  EXPECT_EQ(particles.emitAccumulator.size(), 4u);
}

TEST(ParticleBuffer, ScriptRecordsCopyOutTheFirstParticlesAndInTheLivingOnes)
{
  auto system = NewParticleSystem();
  Fill(system->GetParticles(), 10);
  std::vector<ParticleSystemParticle> out(3);
  // Copying records out also switches both optional arrays on, since a record carries an axis of
  // rotation; the particles then show the default axis.
  EXPECT_EQ(system->GetParticles(out.data(), 3), 3);
  EXPECT_TRUE(system->GetParticles().UsesAxisOfRotation());
  EXPECT_TRUE(system->GetParticles().UsesEmitAccumulator());
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(out[size_t(i)].position.x, float(i));
    EXPECT_EQ(out[size_t(i)].axisOfRotation, Vector3f(0, 1, 0));
    EXPECT_EQ(out[size_t(i)].color, ColorRGBA32(1, 2, 3, 4));
  }
  out.resize(20);
  // The return value is the number copied: at most the 10 that exist, and 0 for a negative count
  // or a null array.
  EXPECT_EQ(system->GetParticles(out.data(), 20), 10);
  EXPECT_EQ(system->GetParticles(out.data(), -4), 0);
  EXPECT_EQ(system->GetParticles(nullptr, 3), 0);

  // Records with a negative remaining lifetime are dropped; the others stay
  // in the order the removals leave them.
  std::vector<ParticleSystemParticle> in(5, out[1]);
  for (size_t i = 0; i < in.size(); ++i)
  {
    in[i].position = Vector3f(float(i), 0, 0);
    in[i].lifetime = i % 2 == 0 ? -1.0f : 2.0f;
  }
  // Records 0, 2 and 4 are dropped. Record 4 moves into slot 0 and is dropped in turn, then record
  // 3 takes its place; record 1 stays, and record 2 falls off the end. That leaves 3, 1.
  system->SetParticles(in.data(), 5);
  ASSERT_EQ(system->GetParticleCount(), 2);
  EXPECT_EQ(system->GetParticles().position[0].x, 3.0f);
  EXPECT_EQ(system->GetParticles().position[1].x, 1.0f);

  // Not capped by the initial module's maximum; a negative count changes nothing.
  system->GetInitialModule().maxNumParticles = 2;
  in.assign(6, out[1]);
  system->SetParticles(in.data(), 6);
  EXPECT_EQ(system->GetParticleCount(), 6);
  system->SetParticles(in.data(), -1);
  EXPECT_EQ(system->GetParticleCount(), 6);
  // A count of 0 does empty the system, even with a null array, unlike the negative count above.
  system->SetParticles(nullptr, 0);
  EXPECT_EQ(system->GetParticleCount(), 0);
}
}
