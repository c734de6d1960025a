// Where the ellipsoid and mesh emitters start their particles, and the
// order of their random draws.
#include <gtest/gtest.h>

#include <cmath>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/Filters/Particles/LegacyParticleTestSupport.h"
#include "Tests/Support/MeshBuilder.h"

using LegacyEmitterShapeTest = LegacyParticleTest;

// At 120 particles a second and 60 frames a second each emitter starts two a frame, so ten frames
// give the 20 expected of each.
TEST_F(LegacyEmitterShapeTest, EllipsoidPlacesOnItsPathItsSurfaceAndAlongTheEmittersWay)
{
  // A zero ellipsoid: every particle on the emitter, no tangent velocity.
  auto& point = MakeEmitter<EllipsoidParticleEmitter>(Vector3f(1, 2, 3), 120.0f);
  point.ellipsoid = Vector3f::zero;
  // Tangent velocity acts along directions taken from a particle's offset within the ellipsoid.
  // With zero radii that offset is zero, so even these speeds must leave the velocity at zero.
  point.tangentVelocity = Vector3f(5, 6, 7);
  // A shell of radii (1, 2, 3) in local space.
  auto& shell = MakeEmitter<EllipsoidParticleEmitter>(Vector3f(50, 0, 0), 120.0f);
  shell.ellipsoid = Vector3f(1, 2, 3);
  // An inner range of 1 equals the outer one, which leaves only the surface.
  shell.minEmitterRange = 1.0f;
  // In local space the emitter's x of 50 stays out of the positions, so the ellipsoid equation
  // below can use them directly.
  shell.useWorldSpace = false;
  // A negative inner range counts as the centre: every particle inside.
  auto& inside = MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, 120.0f);
  inside.minEmitterRange = -3.0f;
  inside.useWorldSpace = false;
  Frames(10);

  ASSERT_EQ(20, point.GetParticleCount());
  for (const Particle& p : point.GetParticles())
  {
    EXPECT_EQ(Vector3f(1, 2, 3), p.position);
    EXPECT_EQ(Vector3f::zero, p.velocity);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), p.color);
  }
  ASSERT_EQ(20, shell.GetParticleCount());
  for (const Particle& p : shell.GetParticles())
  {
    const Vector3f q = p.position;
    EXPECT_NEAR(1.0f, q.x * q.x + q.y * q.y / 4 + q.z * q.z / 9, 1e-5f);
  }
  ASSERT_EQ(20, inside.GetParticleCount());
  for (const Particle& p : inside.GetParticles())
    EXPECT_LE(Magnitude(p.position), 1.0f + 1e-6f);
}

TEST_F(LegacyEmitterShapeTest, AWorldSpaceEllipsoidMovedTenUnitsSpreadsTheFramesParticlesAlongThem)
{
  // 3000 a second at 60 frames a second is 50 particles a frame.
  auto& emitter = MakeEmitter<EllipsoidParticleEmitter>(Vector3f::zero, 3000.0f);
  emitter.ellipsoid = Vector3f::zero;
  // Without this the jump of ten units in one frame could add to the particles' velocity and shift
  // where they start.
  emitter.emitterVelocityScale = 0.0f;
  Frame();
  // The first frame's particles started at the origin with no movement. They live ten seconds and
  // stay in front, so the new ones begin at this index.
  const int32_t first = emitter.GetParticleCount();
  TransformOf(emitter).SetPosition(Vector3f(10, 0, 0));
  Frame();
  // Starting from the opposite ends makes the bounds below fail if no new particle is found.
  float low = 10, high = 0;
  for (int32_t i = first; i < emitter.GetParticleCount(); ++i)
  {
    const Vector3f p = emitter.GetParticles()[i].position;
    EXPECT_EQ(0.0f, p.y);
    low = std::min(low, p.x);
    high = std::max(high, p.x);
  }
  EXPECT_EQ(50, emitter.GetParticleCount() - first);
  EXPECT_GE(low, 0.0f);
  EXPECT_LE(high, 10.0f);
  // Fifty draws across ten units should come within one unit of both ends. SetUp resets the shared
  // random states, so the outcome does not vary from run to run.
  EXPECT_LT(low, 1.0f);
  EXPECT_GT(high, 9.0f);
}

// The first particle after a level load, from the fixed draw order on a
// stream seeded 3, every setting that draws switched on.
TEST_F(LegacyEmitterShapeTest, TheFirstEllipsoidParticleFollowsTheDrawOrderOfStreamThree)
{
  // 60 a second at 60 frames a second gives exactly one particle in the first frame.
  auto& emitter = MakeEmitter<EllipsoidParticleEmitter>(Vector3f(1, 2, 3), 60.0f);
  emitter.minEnergy = 1;
  emitter.maxEnergy = 2;
  emitter.minSize = 0.2f;
  emitter.maxSize = 0.4f;
  emitter.ellipsoid = Vector3f(1, 2, 3);
  emitter.minEmitterRange = 0.5f;
  emitter.rndVelocity = Vector3f(1, 2, 3);
  emitter.rndRotation = true;
  emitter.angularVelocity = 30;
  emitter.rndAngularVelocity = 10;
  emitter.tangentVelocity = Vector3f(1, 2, 3);
  emitter.localVelocity = Vector3f(0, 0, 1);
  emitter.emitterVelocityScale = 0;
  Frame();
  ASSERT_EQ(1, emitter.GetParticleCount());
  const Particle& p = emitter.GetParticles()[0];
  const float dt = m_Time.GetDeltaTime();

  Xorshift128 r;
  // From here each statement makes at most one draw, so the order is fixed by the statements and
  // not by how C++ evaluates operands. Moving, adding or dropping a draw shifts every value after
  // it.
  r.SetSeed(3);
  const float twoPi = 6.2831855f;
  const float energy = r.RangedFloat(1, 2);
  const Vector3f base(0, 0, 1);
  Vector3f position = Vector3f(1, 2, 3) + base * r.RangedFloat(0, dt);
  // The emitter has not moved, so the term is zero, but the draw is still made and must be taken
  // here to keep the stream in step.
  position += Vector3f::zero * r.NextUnitFloat();
  const float z = r.RangedFloat(-1, 1);
  const float a = r.RangedFloat(0, twoPi);
  const float rz = std::sqrt(1 - z * z);
  const Vector3f u(std::cos(a) * rz, std::sin(a) * rz, z);
  // A uniform direction comes first, then a radius. The cube root spreads the points evenly by
  // volume, so the inner range 0.5 gives a smallest radius factor of about 0.79, not 0.5.
  const Vector3f e = Vector3f(u.x * 1, u.y * 2, u.z * 3) * std::pow(r.RangedFloat(0.5f, 1), 0.33333334f);
  position += e;
  const float z2 = r.RangedFloat(-1, 1);
  const float a2 = r.RangedFloat(0, twoPi);
  const float rz2 = std::sqrt(1 - z2 * z2);
  // The random velocity is a point in a unit ball, drawn the same way but from radius 0, then
  // scaled per axis by rndVelocity.
  const Vector3f ball = Vector3f(std::cos(a2) * rz2, std::sin(a2) * rz2, z2) * std::pow(r.NextUnitFloat(), 0.33333334f);
  Vector3f velocity = base + Vector3f(ball.x * 1, ball.y * 2, ball.z * 3);
  const float rotation = r.RangedFloat(0, twoPi);
  // Degrees become radians: the middle value, 30, gives about 0.524.
  const float spin = (30 + r.RangedFloat(-10, 10)) / 360 * 2 * kPI;
  // The tangent terms use e, the offset from the emitter, and not the world position, so the
  // emitter's place has no influence on them.
  velocity += 1 * NormalizeSafe(Vector3f(e.z, 0, -e.x));
  velocity += 2 * NormalizeSafe(Vector3f(e.x, 0, -e.y));
  velocity += 3 * NormalizeSafe(e);
  const float size = r.RangedFloat(0.2f, 0.4f);

  EXPECT_FLOAT_EQ(energy, p.startEnergy);
  EXPECT_FLOAT_EQ(energy + dt + 0.001f, p.energy);
  EXPECT_FLOAT_EQ(position.x, p.position.x);
  EXPECT_FLOAT_EQ(position.y, p.position.y);
  EXPECT_FLOAT_EQ(position.z, p.position.z);
  EXPECT_FLOAT_EQ(velocity.x, p.velocity.x);
  EXPECT_FLOAT_EQ(velocity.y, p.velocity.y);
  EXPECT_FLOAT_EQ(velocity.z, p.velocity.z);
  EXPECT_FLOAT_EQ(rotation, p.rotation);
  EXPECT_FLOAT_EQ(spin, p.angularVelocity);
  EXPECT_FLOAT_EQ(size, p.size);
}

TEST_F(LegacyEmitterShapeTest, SystematicEmissionWalksTheVerticesInOrderAcrossFrames)
{
  MeshPtr mesh = NewMesh();
  // Vertices 3 and 4 belong to no triangle, yet particles must start on them: the walk goes over
  // vertices, not indices.
  FillMesh(*mesh, MeshContents{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, {}, {}, {}, {}, {}, {0, 1, 2}});
  auto& emitter = MakeEmitter<MeshParticleEmitter>(Vector3f::zero, 180.0f);
  emitter.SetMesh(mesh.get());
  emitter.systematic = true;
  emitter.useWorldSpace = false;
  Frames(3);
  ASSERT_EQ(9, emitter.GetParticleCount());
  // Three particles a frame for three frames. The walk carries on over the frame borders and wraps
  // after vertex 4; restarting each frame would give 0, 1, 2 three times.
  const float expected[] = {0, 1, 2, 3, 4, 0, 1, 2, 3};
  for (int32_t i = 0; i < 9; ++i)
    EXPECT_EQ(Vector3f(expected[i], 0, 0), emitter.GetParticles()[i].position) << i;
}

TEST_F(LegacyEmitterShapeTest, MeshNormalSpeedFollowsTheScaledNormalsAndIsZeroWithoutNormals)
{
  MeshPtr withNormals = NewMesh();
  const Vector3f diagonal = Normalize(Vector3f(1, 1, 0));
  FillMesh(*withNormals, MeshContents{{{1, 1, 1}}, {diagonal}, {}, {}, {}, {}, {0, 0, 0}});
  MeshPtr bare = NewMesh();
  FillMesh(*bare, MeshContents{{{1, 1, 1}}, {}, {}, {}, {}, {}, {0, 0, 0}});

  auto& scaled = MakeEmitter<MeshParticleEmitter>(Vector3f(10, 0, 0), 60.0f);
  scaled.SetMesh(withNormals.get());
  // Equal limits take the randomness out of the speed.
  scaled.minNormalVelocity = scaled.maxNormalVelocity = 2.0f;
  TransformOf(scaled).SetLocalScale(Vector3f(2, 1, 4));
  auto& plain = MakeEmitter<MeshParticleEmitter>(Vector3f::zero, 60.0f);
  plain.SetMesh(bare.get());
  plain.minNormalVelocity = plain.maxNormalVelocity = 5.0f;
  Frame();

  ASSERT_EQ(1, scaled.GetParticleCount());
  const Particle& p = scaled.GetParticles()[0];
  EXPECT_EQ(Vector3f(12, 1, 4), p.position) << "the scaled vertex in world space";
  // Normals scale by the inverse: (1, 1, 0) under a scale of (2, 1, 4) points along (0.5, 1, 0).
  // Normalized and times the speed 2, that is about (0.894, 1.789, 0).
  const Vector3f n = Normalize(Vector3f(0.5f, 1, 0)) * 2.0f;
  EXPECT_NEAR(n.x, p.velocity.x, 1e-6f);
  EXPECT_NEAR(n.y, p.velocity.y, 1e-6f);
  EXPECT_EQ(0.0f, p.velocity.z);
  ASSERT_EQ(1, plain.GetParticleCount());
  // A speed of 5 has no direction to act along when the mesh has no normals.
  EXPECT_EQ(Vector3f::zero, plain.GetParticles()[0].velocity);
}

TEST_F(LegacyEmitterShapeTest, StripEmissionNeverPicksADegenerateTriangleAndAllDegenerateDropsTheParticles)
{
  // Only (3, 0, 1) and (0, 1, 2) are triangles; the degenerate ones would
  // start particles on vertex 3 or on the edge from it to vertex 0.
  MeshContents strip{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 100}}, {}, {}, {}, {}, {}, {3, 3, 3, 3, 0, 1, 2}};
  // Read as a strip, the seven indices give five triangles: (3, 3, 3) twice, (3, 3, 0), (3, 0, 1)
  // and (0, 1, 2).
  strip.strip = true;
  MeshPtr mesh = NewMesh();
  FillMesh(*mesh, strip);
  // Both triangles of this strip, (0, 0, 1) and (0, 1, 1), repeat a vertex, so there is nothing to
  // pick.
  MeshContents flat{{{0, 0, 0}, {1, 0, 0}}, {}, {}, {}, {}, {}, {0, 0, 1, 1}};
  flat.strip = true;
  MeshPtr degenerate = NewMesh();
  FillMesh(*degenerate, flat);

  auto& emitter = MakeEmitter<MeshParticleEmitter>(Vector3f::zero, 6000.0f);
  emitter.SetMesh(mesh.get());
  emitter.interpolateTriangles = true;
  emitter.useWorldSpace = false;
  auto& none = MakeEmitter<MeshParticleEmitter>(Vector3f::zero, 6000.0f);
  none.SetMesh(degenerate.get());
  none.interpolateTriangles = true;
  Frames(2);

  ASSERT_EQ(200, emitter.GetParticleCount());
  // Vertices 0 and 3 both have x and y zero, so a particle from a degenerate triangle would have
  // both at zero whatever its z.
  for (const Particle& p : emitter.GetParticles())
    EXPECT_FALSE(p.position.x == 0 && p.position.y == 0) << p.position.z;
  EXPECT_EQ(0, none.GetParticleCount());
}
