// The collision module through the frame update: particles bounce off the
// up axes of plane transforms, are damped, lose lifetime, die when slow,
// and record collision sub-emitter events.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include "Tests/Support/ParticleSubEmitterHelpers.h"

namespace
{
using CollisionWorld = ParticleUpdateFixture;

// In radians. Turning a plane by this about x takes its up axis from +y to -y, which makes a
// ceiling out of a floor.
constexpr float kHalfTurn = 3.14159265f;
// Negated and applied about z, this takes the up axis from +y to +x, which makes a wall.
constexpr float kQuarterTurn = 1.5707964f;

// One independent case: the name is printed with any failure, and run receives the fixture and
// builds its own system and planes.
struct CollisionRow
{
  const char* name;
  std::function<void(CollisionWorld&)> run;
};

class ParticleCollision : public CollisionWorld
{
};

// A playing world-space system that emits nothing, colliding with a floor
// through the origin (normal +y) in plane slot 0.
ParticleSystem& AddCollidingSystem(CollisionWorld& world)
{
  ParticleSystem& system = world.AddSystem();
  // With emission off, the placed particles are the only ones, so index i in the results is the
  // i-th placed particle for as long as none dies.
  system.GetEmissionModule().SetEnabled(false);
  // Particle positions are then world coordinates and can be compared directly with the planes'
  // positions.
  system.GetReadOnlyState().moveWithTransform = false;
  SetCollisionPlane(system, 0, AddPlaneTransform(world, Vector3f::zero));
  system.Play();
  return system;
}

// The tolerance is absolute and applies to each axis; a NaN on any axis fails as well.
void ExpectNear(const Vector3f& actual, const Vector3f& expected, const char* what)
{
  EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

TEST_F(ParticleCollision, EachCaseOfABounce)
{
  // Steps of 0.02 s; every particle starts 0.01 above (or below) the floor
  // unless the row says otherwise.
  const CollisionRow rows[] = {
    {"a particle exactly on the plane counts as on its positive side",
     [](CollisionWorld& w) {
       // Each placed particle lists position, velocity, remaining lifetime and start lifetime, in
       // that order.
       ParticleSystem& system = AddCollidingSystem(w);
       // From above onto the plane: no crossing. From below onto it: a crossing.
       PlaceParticles(system, {{Vector3f(0, 0.02f, 0), Vector3f(0, -1, 0), 5, 5},
                               {Vector3f(1, -0.02f, 0), Vector3f(0, 1, 0), 5, 5}});
       // Both particles move 0.02 and end at y = 0. Distance 0 counts as positive, so the first
       // goes from positive to positive, while the second goes from negative to positive and
       // changes side.
       CollisionWorld::Frame(0.02f);
       const ParticleSystemParticles& p = system.GetParticles();
       ExpectNear(p.position[0], Vector3f(0, 0, 0), "reached the plane from above");
       ExpectNear(p.velocity[0], Vector3f(0, -1, 0), "not bounced");
       ExpectNear(p.position[1], Vector3f(1, 0, 0), "reached the plane from below");
       // A change of side from behind the plane bounces too, so a plane works from both sides.
       ExpectNear(p.velocity[1], Vector3f(0, -1, 0), "bounced back down");
     }},
    {"motion along the plane is left alone",
     [](CollisionWorld& w) {
       ParticleSystem& system = AddCollidingSystem(w);
       // The second particle has distance 0 before and after the step, where a crossing ratio of
       // the two distances would be 0 / 0. It must be left out of the bounce rather than end up
       // with NaN.
       PlaceParticles(system, {{Vector3f(0, 0.5f, 0), Vector3f(1, 0, 0), 5, 5}, {Vector3f(0, 0, 1), Vector3f(1, 0, 0), 5, 5}});
       CollisionWorld::Frame(0.02f);
       const ParticleSystemParticles& p = system.GetParticles();
       ExpectNear(p.position[0], Vector3f(0.02f, 0.5f, 0), "above");
       ExpectNear(p.position[1], Vector3f(0.02f, 0, 1), "on the plane");
       ExpectNear(p.velocity[1], Vector3f(1, 0, 0), "on the plane");
     }},
    {"the defaults reflect perfectly",
     [](CollisionWorld& w) {
       ParticleSystem& system = AddCollidingSystem(w);
       PlaceParticles(system, {{Vector3f(0, 0.01f, 0), Vector3f(1, -1, 0), 5, 5}});
       // Without the floor the particle would end at (0.02, -0.01). It is 0.01 above before and
       // 0.01 below after, so it crosses halfway through the step.
       CollisionWorld::Frame(0.02f);
       // Crossing at (0.01, 0, 0); the 0.01 below comes back above.
       ExpectNear(system.GetParticles().position[0], Vector3f(0.02f, 0.01f, 0), "position");
       ExpectNear(system.GetParticles().velocity[0], Vector3f(1, 1, 0), "velocity");
     }},
    {"bounce 0 with dampen 0 slides along the plane",
     [](CollisionWorld& w) {
       ParticleSystem& system = AddCollidingSystem(w);
       // Bounce scales only the part along the normal: the offset past the crossing, (0.01,
       // -0.01), becomes (0.01, 0), and the velocity (1, -1) becomes (1, 0).
       system.GetCollisionModule().bounce = 0.0f;
       PlaceParticles(system, {{Vector3f(0, 0.01f, 0), Vector3f(1, -1, 0), 5, 5}});
       CollisionWorld::Frame(0.02f);
       ExpectNear(system.GetParticles().position[0], Vector3f(0.02f, 0, 0), "position");
       ExpectNear(system.GetParticles().velocity[0], Vector3f(1, 0, 0), "velocity");
     }},
    {"dampen 2 reverses the reflected motion",
     [](CollisionWorld& w) {
       ParticleSystem& system = AddCollidingSystem(w);
       // The reflected motion is scaled by 1 - dampen, here -1, with no clamp at 0. From the
       // crossing at (0.01, 0) the particle therefore ends below the floor.
       system.GetCollisionModule().dampen = 2.0f;
       PlaceParticles(system, {{Vector3f(0, 0.01f, 0), Vector3f(1, -1, 0), 5, 5}});
       CollisionWorld::Frame(0.02f);
       // The reflected offset (0.01, 0.01) and velocity (1, 1) turned round.
       ExpectNear(system.GetParticles().position[0], Vector3f(0, -0.01f, 0), "position");
       ExpectNear(system.GetParticles().velocity[0], Vector3f(-1, -1, 0), "velocity");
     }},
    {"energyLossOnCollision 0.5 kills by the second collision",
     [](CollisionWorld& w) {
       ParticleSystem& system = AddCollidingSystem(w);
       // A ceiling at 0.03 facing down.
       SetCollisionPlane(system, 1,
                         AddPlaneTransform(w, Vector3f(0, 0.03f, 0), AxisAngleToQuaternion(Vector3f(1, 0, 0), kHalfTurn)));
       // The loss is a share of the start lifetime, not of what is left: each collision here takes
       // 0.5 x 1 = 0.5.
       system.GetCollisionModule().energyLossOnCollision = 0.5f;
       // Less than half its start lifetime left: dies at its first collision.
       // More: survives the floor (0.8 - 0.02 - 0.5) and dies at the ceiling.
       PlaceParticles(system, {{Vector3f(0, 0.005f, 0), Vector3f(0, -1, 0), 0.4f, 1},
                               {Vector3f(1, 0.005f, 0), Vector3f(0, -1, 0), 0.8f, 1}});
       CollisionWorld::Frame(0.02f);
       // The first particle is gone (0.4 - 0.02 - 0.5 is below 0), so the survivor now sits at
       // index 0.
       ASSERT_EQ(system.GetParticleCount(), 1);
       EXPECT_NEAR(system.GetParticles().lifetime[0], 0.28f, 1e-5f);
       EXPECT_NEAR(system.GetParticles().position[0].y, 0.015f, 1e-5f);
       // The survivor rises from 0.015 to 0.035, past the ceiling at 0.03, and 0.28 - 0.02 - 0.5
       // leaves it below 0.
       CollisionWorld::Frame(0.02f);
       EXPECT_EQ(system.GetParticleCount(), 0);
     }},
    {"minKillSpeed 1 kills a particle leaving at 0.5 and spares a slow free one",
     [](CollisionWorld& w) {
       ParticleSystem& system = AddCollidingSystem(w);
       // The speed is tested only for particles that collide. Both move at 0.5, but the second
       // stays at y = 1 and never reaches the floor.
       system.GetCollisionModule().minKillSpeed = 1.0f;
       PlaceParticles(system, {{Vector3f(0, 0.005f, 0), Vector3f(0, -0.5f, 0), 5, 5},
                               {Vector3f(0, 1, 0), Vector3f(0.5f, 0, 0), 5, 5}});
       CollisionWorld::Frame(0.02f);
       ASSERT_EQ(system.GetParticleCount(), 1);
       ExpectNear(system.GetParticles().velocity[0], Vector3f(0.5f, 0, 0), "the free one");
     }},
    {"type 1 passes through",
     [](CollisionWorld& w) {
       ParticleSystem& system = AddCollidingSystem(w);
       // Only the type differs from the rows that bounce; the plane is still in slot 0, yet the
       // particle ends at its free end point, 0.01 - 0.02 = -0.01.
       system.GetCollisionModule().type = 1;
       PlaceParticles(system, {{Vector3f(0, 0.01f, 0), Vector3f(0, -1, 0), 5, 5}});
       CollisionWorld::Frame(0.02f);
       ExpectNear(system.GetParticles().position[0], Vector3f(0, -0.01f, 0), "position");
       ExpectNear(system.GetParticles().velocity[0], Vector3f(0, -1, 0), "velocity");
     }},
    {"a particle bounces off two planes in one step",
     [](CollisionWorld& w) {
       ParticleSystem& system = AddCollidingSystem(w);
       // A wall through the origin facing +x.
       SetCollisionPlane(system, 1, AddPlaneTransform(w, Vector3f::zero, AxisAngleToQuaternion(Vector3f(0, 0, 1), -kQuarterTurn)));
       PlaceParticles(system, {{Vector3f(0.01f, 0.01f, 0), Vector3f(-1, -1, 0), 5, 5}});
       // The free end point is (-0.01, -0.01). The floor flips y and the wall flips x, so stopping
       // after the first plane would leave one coordinate negative.
       CollisionWorld::Frame(0.02f);
       ExpectNear(system.GetParticles().position[0], Vector3f(0.01f, 0.01f, 0), "position");
       ExpectNear(system.GetParticles().velocity[0], Vector3f(1, 1, 0), "velocity");
     }},
    {"a plane whose normal has no length gives no plane",
     [](CollisionWorld& w) {
       ParticleSystem& system = AddCollidingSystem(w);
       // With x = z = 0.5 the y part of the up axis is 1 - 2 (0.25 + 0.25) = 0, and the other two
       // parts vanish as well. This transform then replaces the good floor in slot 0.
       Transform& flat = AddPlaneTransform(w, Vector3f::zero);
       // Not a unit quaternion: its up axis comes out (0, 0, 0).
       flat.SetRotationUnnormalized(Quaternionf(0.5f, 0, 0.5f, 0));
       system.GetCollisionModule().primitives[0] = PPtr<Transform>::FromInstanceID(flat.GetInstanceID());
       PlaceParticles(system, {{Vector3f(0, 0.01f, 0), Vector3f(0, -1, 0), 5, 5}});
       CollisionWorld::Frame(0.02f);
       EXPECT_EQ(system.GetCollisionModule().numPlanes, 0);
       ExpectNear(system.GetParticles().position[0], Vector3f(0, -0.01f, 0), "passed through");
     }},
  };
  for (const CollisionRow& row : rows)
  {
    SCOPED_TRACE(row.name);
    row.run(*this);
    // Otherwise the systems of earlier rows would still be alive during the next row's frames. A
    // failed ASSERT only leaves the row's lambda, so this still runs.
    DestroySystems();
  }
}

TEST_F(ParticleCollision, AScaledPlaneUnderALocalSpaceSystemStaysWhereItIs)
{
  // The system turned and moved; the plane scaled and tilted under a scaled
  // parent. A perfect bounce mirrors the particle's end point about the
  // plane in the world.
  ParticleSystem& system = AddSystem(Vector3f(2, 0, 0));
  system.GetEmissionModule().SetEnabled(false);
  TransformOf(system).SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.7f));
  Transform& parent = AddPlaneTransform(*this, Vector3f(0, 1, 0));
  parent.SetLocalScale(Vector3f(3, 3, 3));
  Transform& plane = AddPlaneTransform(*this, Vector3f(5, 1, 0), AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.5f));
  // The expected values below need the plane to keep its world position and tilt when it gets a
  // parent. The plane must also still be the newest entry in m_GameObjects, since the next
  // statement drops the last one.
  plane.SetParent(&parent);
  // Destroyed with its parent.
  m_GameObjects.pop_back();
  plane.SetLocalScale(Vector3f(2, 2, 2));
  SetCollisionPlane(system, 0, plane);
  system.Play();

  // The up axis (0, 1, 0) turned by 0.5 about z.
  const Vector3f n(-std::sin(0.5f), std::cos(0.5f), 0.0f);
  const Vector3f onPlane(5, 1, 0);
  const Vector3f worldStart = onPlane + n * 0.01f + Vector3f(0, 0, 0.3f);
  // The x part is not parallel to the tilted plane: the speed along n is -1 - 0.2 sin 0.5, about
  // -1.096. The step covers about 0.022 along n and ends about 0.012 behind the plane.
  const Vector3f worldVelocity = n * -1.0f + Vector3f(0.2f, 0, 0);
  // Without scale this matrix is rigid, so distances and angles, and with them the reflection, are
  // the same in both spaces.
  const Matrix4x4f toWorld = TransformOf(system).GetLocalToWorldMatrixNoScale();
  Matrix4x4f toLocal;
  InvertMatrix3D(toWorld, toLocal);
  PlaceParticles(system, {{toLocal.MultiplyPoint3(worldStart), toLocal.MultiplyVector3(worldVelocity), 5, 5}});
  Frame(0.02f);
  const Vector3f end = worldStart + worldVelocity * 0.02f;
  // Takes off twice the signed distance to the plane. This equals reflecting the offset at the
  // crossing only because bounce and dampen keep their defaults.
  const Vector3f mirrored = end - n * (2.0f * Dot(end - onPlane, n));
  ExpectNear(toWorld.MultiplyPoint3(system.GetParticles().position[0]), mirrored, "position in the world");
  ExpectNear(toWorld.MultiplyVector3(system.GetParticles().velocity[0]), ReflectVector(worldVelocity, n), "velocity");
}

TEST_F(ParticleCollision, ABounceUnderGravityOffATiltedPlaneFollowsTheFormula)
{
  ParticleSystem& system = AddSystem();
  system.GetEmissionModule().SetEnabled(false);
  system.GetReadOnlyState().moveWithTransform = false;
  system.SetGravityModifier(1.0f);
  CollisionModule& collision = system.GetCollisionModule();
  collision.bounce = 0.5f;
  collision.dampen = 0.25f;
  const float angle = 0.5235988f;  // 30 degrees about z
  SetCollisionPlane(system, 0, AddPlaneTransform(*this, Vector3f(0, -0.5f, 0), AxisAngleToQuaternion(Vector3f(0, 0, 1), angle)));
  system.Play();
  // The start is 0.01 straight above the plane's point, so its distance along the normal is 0.01
  // cos 30°, about 0.0087.
  PlaceParticles(system, {{Vector3f(0, -0.49f, 0), Vector3f(0.3f, -2, 0), 5, 5}});
  Frame(0.02f);

  // The step by hand, in doubles: gravity, the move, the crossing, then the
  // reflection with the normal part scaled by bounce x (1 - dampen) and the
  // tangent part by (1 - dampen).
  const double dt = 0.02, nx = -std::sin(double(angle)), ny = std::cos(double(angle));
  // Gravity enters the velocity before the move, so the move already uses vy = -2.1962.
  const double vx = 0.3, vy = -2.0 - 9.81 * dt;
  const double px = vx * dt, py = -0.49 + vy * dt;
  const double dNow = nx * px + ny * (py + 0.5), dPrev = nx * 0.0 + ny * (-0.49 + 0.5);
  // The weight of the start point in the crossing, which grows with the depth reached: about
  // 0.0324 / (0.0087 + 0.0324) = 0.79, so the hit comes about a fifth of the way along.
  const double w = std::fabs(dNow) / (std::fabs(dPrev) + std::fabs(dNow));
  const double hx = (1 - w) * px + w * 0.0, hy = (1 - w) * py + w * -0.49;
  // Applied both to the offset past the crossing and to the velocity; 0.75 is 1 - dampen and 0.5
  // is the bounce.
  const auto bounce = [&](double x, double y, double& ox, double& oy) {
    const double normal = x * nx + y * ny;
    const double tx = x - normal * nx, ty = y - normal * ny;
    // Reflected: the normal part flips.
    ox = 0.75 * (tx - normal * 0.5 * nx);
    oy = 0.75 * (ty - normal * 0.5 * ny);
  };
  double ox, oy, wx, wy;
  bounce(px - hx, py - hy, ox, oy);
  bounce(vx, vy, wx, wy);
  const ParticleSystemParticles& p = system.GetParticles();
  EXPECT_NEAR(p.position[0].x, hx + ox, 1e-5);
  EXPECT_NEAR(p.position[0].y, hy + oy, 1e-5);
  EXPECT_NEAR(p.velocity[0].x, wx, 1e-4);
  EXPECT_NEAR(p.velocity[0].y, wy, 1e-4);
}

TEST_F(ParticleCollision, TheCollisionSlotRecordsOneEventPerBounce)
{
  ParticleSystem& system = AddCollidingSystem(*this);
  SetCollisionPlane(system, 1, AddPlaneTransform(*this, Vector3f(0, 0.1f, 0), AxisAngleToQuaternion(Vector3f(1, 0, 0), kHalfTurn)));
  ParticleSystem& sub = AddSystem();
  // One particle per event lets the sub-system's particle count stand for the number of events,
  // provided they outlive the 0.6 s of the loop.
  MakeBurstEmitter(sub, 1);
  NameSubEmitter(system, kSubEmitterCollision, sub);
  // A step covers 0.06 of the 0.1 gap, so there is at most one bounce per frame. Two in one frame
  // would restore the velocity's sign and the loop would miss them.
  PlaceParticles(system, {{Vector3f(0, 0.05f, 0), Vector3f(0, 3, 0), 50, 50}});
  int bounces = 0;
  float lastVelocity = 3.0f;
  for (int frame = 0; frame < 30; ++frame)
  {
    Frame(0.02f);
    ASSERT_EQ(system.GetParticleCount(), 1);
    const float velocity = system.GetParticles().velocity[0].y;
    if ((velocity > 0.0f) != (lastVelocity > 0.0f))
      ++bounces;
    lastVelocity = velocity;
  }
  // The path of 30 x 0.06 = 1.8 starting mid-gap meets a plane about 18 times; the exact check is
  // the comparison with the sub-system.
  EXPECT_GE(bounces, 15);
  EXPECT_EQ(sub.GetParticleCount(), bounces);
}
}
