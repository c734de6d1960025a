// The legacy world particle collider on real colliders, run by its emitter's
// update as the player loop runs it: bounces off the floor and walls, kills,
// layers, thin walls, the collision messages to both game objects, local
// space, receivers that change the particles mid-pass, and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// The time one update covers, which sets how far back a particle's path reaches: at speed 10 that
// is 0.2 units.
constexpr float kColliderStep = 0.02f;

// The position given is where the particle stands at the end of the step; the collider looks back
// along the velocity from there, and the update does not move a particle that hits nothing.
Particle FallingParticle(const Vector3f& position, const Vector3f& velocity, float size = 0.2f)
{
  Particle p{};
  p.position = position;
  p.velocity = velocity;
  p.size = size;
  // The energy loss tests depend on this 5: losses of 6 and 100 both exceed it and kill the
  // particle on one hit.
  p.energy = p.startEnergy = 5.0f;
  p.color = ColorRGBA32(255, 255, 255, 255);
  return p;
}

// Equal infinities count as near.
bool NearVector(const Vector3f& a, const Vector3f& b, float tolerance = 1e-4f)
{
  // The equality test comes first because infinity minus infinity is NaN, which fails every
  // comparison. The row with an infinite height needs it.
  auto near = [tolerance](float x, float y) { return x == y || std::fabs(x - y) <= tolerance; };
  return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}

std::string Show(const Vector3f& v)
{
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// An emitter (emission off) with its collider, high above the floor so its
// own position plays no part.
struct ParticleShower
{
  // The world's game object holds both components; the struct only points at them. With emission
  // off, the particle count starts from what Set puts in, so tests can compare it exactly.
  explicit ParticleShower(PhysicsWorld& world, const Vector3f& position = Vector3f(0, 50, 0))
  {
    GameObject& gameObject = world.AddGameObject("Shower", position);
    emitter = &Add<EllipsoidParticleEmitter>(gameObject);
    emitter->SetEmit(false);
    collider = &Add<WorldParticleCollider>(gameObject);
  }
  // Replaces the whole buffer, so nothing is left over from an earlier update.
  void Set(const std::vector<Particle>& particles)
  {
    emitter->GetParticles().assign(particles.data(), particles.data() + particles.size());
  }
  // One emitter update of the collider's step.
  void Update() { emitter->UpdateParticles(kColliderStep); }
  // Not bounds checked. Check Count first, and don't keep the reference across Set or Update,
  // which can replace or remove particles.
  Particle& At(size_t i) { return emitter->GetParticles()[i]; }
  size_t Count() const { return emitter->GetParticles().size(); }

  EllipsoidParticleEmitter* emitter;
  WorldParticleCollider* collider;
};

// The position is the centre and the size is the full extent, so a wall 0.01 thick at x = 0 has
// its faces at -0.005 and 0.005.
BoxCollider& AddWall(PhysicsWorld& world, const char* name, const Vector3f& position, const Vector3f& size)
{
  BoxCollider& wall = Add<BoxCollider>(world.AddGameObject(name, position));
  wall.SetSize(size);
  return wall;
}
}

TEST(WorldParticleCollider, BouncesKillsAndLayersOnTheFloor)
{
  // The settings run on a fresh collider, so a row states only what differs from the defaults.
  // Position and velocity are ignored in rows where the particle dies.
  struct Row
  {
    const char* name;
    std::function<void(WorldParticleCollider&)> settings;
    Particle particle;
    bool survives;
    Vector3f position;  // when it survives
    Vector3f velocity;
  };
  // About 7.07 on each axis, which makes the speed 10.
  const float s = 10.0f / std::sqrt(2.0f);
  // In the 45 degree row the particle ends at (1, 0.05), not yet at the floor. Its path carried on
  // meets y = 0 at x = 1.05, and the particle is then lifted 0.51 x 0.2 = 0.102 along the normal.
  // In the mask row the particle has already gone from 0.1 to -0.1, so only the mask keeps it from
  // bouncing.
  const Row rows[] = {
    {"bounce 0.5 at 10 down: 5 up, 0.51 x size above the floor", [](WorldParticleCollider&) {},
     FallingParticle(Vector3f(0, 0.05f, 0), Vector3f(0, -10, 0)), true, Vector3f(0, 0.102f, 0), Vector3f(0, 5, 0)},
    {"45 degrees with bounce 1: the mirrored angle at the same speed",
     [](WorldParticleCollider& c) { c.m_BounceFactor = 1.0f; },
     FallingParticle(Vector3f(1, 0.05f, 0), Vector3f(s, -s, 0)), true, Vector3f(1.05f, 0.102f, 0), Vector3f(s, s, 0)},
    {"kill speed 2, 1.9 after the bounce: dies", [](WorldParticleCollider& c) { c.m_MinKillVelocity = 2.0f; },
     FallingParticle(Vector3f(0, 0.01f, 0), Vector3f(0, -3.8f, 0)), false, {}, {}},
    {"kill speed 2, 2.5 after the bounce: lives", [](WorldParticleCollider& c) { c.m_MinKillVelocity = 2.0f; },
     FallingParticle(Vector3f(0, 0.01f, 0), Vector3f(0, -5, 0)), true, Vector3f(0, 0.102f, 0), Vector3f(0, 2.5f, 0)},
    {"kill speed 2, no collision: never killed by the speed test",
     [](WorldParticleCollider& c) { c.m_MinKillVelocity = 2.0f; },
     FallingParticle(Vector3f(0, 5, 0), Vector3f(0, -1, 0)), true, Vector3f(0, 5, 0), Vector3f(0, -1, 0)},
    {"energy loss above the life: dies on its first collision",
     [](WorldParticleCollider& c) { c.m_CollisionEnergyLoss = 6.0f; },
     FallingParticle(Vector3f(0, 0.05f, 0), Vector3f(0, -10, 0)), false, {}, {}},
    {"layer mask 0: hits nothing", [](WorldParticleCollider& c) { c.m_CollidesWith.m_Bits = 0; },
     FallingParticle(Vector3f(0, -0.1f, 0), Vector3f(0, -10, 0)), true, Vector3f(0, -0.1f, 0), Vector3f(0, -10, 0)},
    {"resting particle: not tested", [](WorldParticleCollider&) {},
     FallingParticle(Vector3f(0, 0.05f, 0), Vector3f::zero), true, Vector3f(0, 0.05f, 0), Vector3f::zero},
    {"position not finite: not tested", [](WorldParticleCollider&) {},
     FallingParticle(Vector3f(0, std::numeric_limits<float>::infinity(), 0), Vector3f(0, -10, 0)), true,
     Vector3f(0, std::numeric_limits<float>::infinity(), 0), Vector3f(0, -10, 0)},
  };
  PhysicsWorld world;
  AddFloor(world);
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    // The floor is shared by all rows, but each gets its own shower, so one row's settings can't
    // reach the next.
    ParticleShower shower(world);
    row.settings(*shower.collider);
    shower.Set({row.particle});
    shower.Update();
    // Must stop the row on a wrong count, because At(0) on an empty buffer would read past its
    // end.
    ASSERT_EQ(row.survives ? 1u : 0u, shower.Count());
    if (!row.survives)
      continue;
    EXPECT_TRUE(NearVector(row.position, shower.At(0).position)) << Show(shower.At(0).position);
    EXPECT_TRUE(NearVector(row.velocity, shower.At(0).velocity)) << Show(shower.At(0).velocity);
  }
}

TEST(WorldParticleCollider, ThinWallsAreFoundAlongTheWholeFramesTravel)
{
  PhysicsWorld world;
  AddWall(world, "Thin wall", Vector3f(0, 5, 0), Vector3f(0.01f, 10, 10));
  ParticleShower shower(world);
  // 10 units a frame, size 0.01: far past the wall at the end of the frame.
  shower.Set({FallingParticle(Vector3f(5, 5, 0), Vector3f(500, 0, 0), 0.01f)});
  // With no speed lost, the bounce can be checked as an exact reversal.
  shower.collider->m_BounceFactor = 1.0f;
  shower.Update();
  ASSERT_EQ(1u, shower.Count());
  // The path starts at 5 - 500 x 0.02 = -5, so the near face is the one at -0.005. The particle
  // rests 0.51 x 0.01 = 0.0051 in front of it, at -0.0101.
  EXPECT_NEAR(-0.005f - 0.0051f, shower.At(0).position.x, 1e-4f) << "just off the wall's near face";
  EXPECT_EQ(-500.0f, shower.At(0).velocity.x);
}

TEST(WorldParticleCollider, EachCollisionTellsBothGameObjectsEvenWhenTheParticleDies)
{
  PhysicsWorld world;
  BoxCollider& floor = AddFloor(world);
  AddMessageProbe(floor.GetGameObject());
  ParticleShower shower(world);
  AddMessageProbe(shower.emitter->GetGameObject());
  shower.collider->m_SendCollisionMessage = true;
  // Far above the energy of 5, so each particle that hits dies, and its messages must still go
  // out.
  shower.collider->m_CollisionEnergyLoss = 100.0f;
  std::vector<Particle> ten;
  for (int i = 0; i < 10; ++i)
    ten.push_back(FallingParticle(Vector3f(float(i) - 5.0f, 0.05f, 0), Vector3f(0, -10, 0)));
  // One that misses is not reported.
  ten.push_back(FallingParticle(Vector3f(0, 3, 0), Vector3f(0, -10, 0)));
  shower.Set(ten);
  // Drops whatever was logged during setup, so the exact comparison below covers this one update.
  PhysicsMessageLog().clear();
  shower.Update();
  // The survivor is the particle at height 3: it covers only 0.2 units and gets nowhere near the
  // floor.
  EXPECT_EQ(1u, shower.Count());
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i)
  {
    // The order is part of the check: for each hit the particles' game object is told first, then
    // the collider's, before the next particle is handled.
    expected.push_back("Shower OnParticleCollision Floor");
    expected.push_back("Floor OnParticleCollision Shower");
  }
  EXPECT_EQ(expected, PhysicsMessageLog());

  // Off: no messages.
  shower.collider->m_SendCollisionMessage = false;
  // The energy loss is still 100, so this particle collides and dies too, but silently.
  shower.Set({FallingParticle(Vector3f(0, 0.05f, 0), Vector3f(0, -10, 0))});
  PhysicsMessageLog().clear();
  shower.Update();
  EXPECT_TRUE(PhysicsMessageLog().empty());
}

TEST(WorldParticleCollider, ReceiversMayClearRemoveOrAddParticlesDuringThePass)
{
  struct Row
  {
    const char* name;
    std::function<void(ParticleEmitter&)> receiver;
    size_t left;
  };
  // All rows start with four particles that hit the floor. Removing one each time leaves three
  // after the first hit and two after the second, where the next index is already the end. Adding
  // one each time goes 5, 6, 7, 8.
  const Row rows[] = {
    {"clearing ends the pass", [](ParticleEmitter& e) { e.ClearParticles(); }, 0},
    {"removing the last particle each time: the pass stops at the shorter end",
     [](ParticleEmitter& e) { e.GetParticles().pop_back(); }, 2},
    {"adding one each time: the new ones are tested too, in the same pass",
     [](ParticleEmitter& e) {
       // The limit ends the growth. New particles start at height 8 and rise, so they hit nothing
       // and send no message, and their energy of 5 matches the check made on every particle left.
       if (e.GetParticleCount() < 8)
         e.EmitParticle(Vector3f(3, 8, 0), Vector3f(0, 1, 0), 0.2f, 5, ColorRGBA32(255, 255, 255, 255), 0, 0);
     },
     8},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    PhysicsWorld world;
    BoxCollider& floor = AddFloor(world);
    ParticleShower shower(world);
    shower.collider->m_SendCollisionMessage = true;
    // The probe sits on the floor, so its action runs inside Update while the collider is still
    // going through the buffer. A pass that kept a pointer or the old count across the message
    // would go wrong here.
    PhysicsMessageProbe& probe = AddMessageProbe(floor.GetGameObject());
    ParticleEmitter& emitter = *shower.emitter;
    probe.action = [&row, &emitter](PhysicsMessageProbe&, int32_t, MessageData&) { row.receiver(emitter); };
    std::vector<Particle> particles;
    for (int i = 0; i < 4; ++i)
      particles.push_back(FallingParticle(Vector3f(float(i), 0.05f, 0), Vector3f(0, -10, 0)));
    shower.Set(particles);
    shower.Update();
    EXPECT_EQ(row.left, shower.Count());
    // Whatever the receiver left is untouched by the pass's energy loss
    // unless it is the particle that bounced.
    for (size_t i = 0; i < shower.Count(); ++i)
      EXPECT_EQ(5.0f, shower.At(i).energy);
  }
}

TEST(WorldParticleCollider, LocalSpaceMatchesTheWorldSpaceResult)
{
  PhysicsWorld world;
  GameObject& slope = world.AddGameObject("Slope", Vector3f::zero);
  // The tilt gives a hit normal that lies on no world axis, so a missing rotation between the
  // spaces can't go unnoticed.
  TransformOf(slope).SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.3f));
  Add<BoxCollider>(slope).SetSize(Vector3f(20, 1, 20));
  const Vector3f origin(1, 2, 3);
  const Quaternionf turn = AxisAngleToQuaternion(Normalize(Vector3f(1, 2, 0.5f)), 1.1f);
  // This end point lies about 0.48 from the slope's centre along its normal, inside the half
  // height of 0.5, so the path has crossed the surface.
  const Vector3f worldPosition(0.3f, 0.6f, 0.2f);
  const Vector3f worldVelocity(2, -20, 1);

  ParticleShower inWorld(world);
  inWorld.Set({FallingParticle(worldPosition, worldVelocity)});
  inWorld.Update();

  ParticleShower local(world, origin);
  local.emitter->useWorldSpace = false;
  Transform& transform = TransformOf(*local.emitter);
  transform.SetRotation(turn);
  transform.SetLocalScale(Vector3f(4, 4, 4));  // particles carry no scale
  // InverseTransformPoint also divides by the scale of 4, and the factor undoes that, leaving only
  // the shift and the turn. The direction needs no such factor.
  local.Set({FallingParticle(transform.InverseTransformPoint(worldPosition) * 4.0f,
                             transform.InverseTransformDirection(worldVelocity))});
  local.Update();

  ASSERT_EQ(1u, inWorld.Count());
  ASSERT_EQ(1u, local.Count());
  // Without a bounce both particles would keep their starting values and the comparison would pass
  // without testing anything.
  ASSERT_NE(worldVelocity, inWorld.At(0).velocity) << "the world-space particle bounced";
  // The way back uses turn and origin but no scale. Velocities are only turned, since an origin
  // means nothing to a direction.
  EXPECT_TRUE(NearVector(inWorld.At(0).position, RotateVectorByQuat(turn, local.At(0).position) + origin, 1e-3f));
  EXPECT_TRUE(NearVector(inWorld.At(0).velocity, RotateVectorByQuat(turn, local.At(0).velocity), 1e-3f));
}

TEST(WorldParticleCollider, StoredForm)
{
  PhysicsWorld world;
  ParticleShower shower(world);
  WorldParticleCollider& collider = *shower.collider;
  // Read before any change: a new collider keeps half the speed and hits all layers, which the
  // table rows without settings rely on.
  EXPECT_EQ(0.5f, collider.m_BounceFactor);
  EXPECT_EQ(0xFFFFFFFFu, collider.m_CollidesWith.m_Bits);
  // Each field gets a value of its own, so two fields written in the wrong order would change the
  // bytes.
  collider.m_BounceFactor = 0.75f;
  collider.m_CollisionEnergyLoss = 1.5f;
  collider.m_CollidesWith.m_Bits = 0x00F0000Fu;
  collider.m_SendCollisionMessage = true;
  collider.m_MinKillVelocity = 2.25f;
  ByteBuilder expected(ByteBuilder::kLittleEndian);
  expected.I32(shower.emitter->GetGameObject().GetInstanceID()).I32(0);
  // The flag takes one byte at offset 20, and three zero bytes bring the last float to offset 24,
  // for 28 bytes in all.
  expected.F32(0.75f).F32(1.5f).U32(0x00F0000Fu).U8(1).Zeros(3).F32(2.25f);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(collider));
  // The bytes carry no field names, so the nested mask name, its type and the last field are
  // checked in the type tree.
  const TypeTree tree = GenerateTree(collider);
  const TypeTree* mask = FindTypeTreeNodeByPath(tree, "m_CollidesWith.m_Bits");
  ASSERT_NE(nullptr, mask);
  EXPECT_STREQ("UInt32", mask->typeName.c_str());
  EXPECT_STREQ("m_MinKillVelocity", tree.children.back().fieldName.c_str());
}
