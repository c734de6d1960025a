// The modules that change particles while they live, through the frame
// update on the process's job scheduler (velocity, force, velocity limit,
// rotation) and through ComputeRenderData as the renderer calls it (colour,
// size, texture sheet): one table of cases per group.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include "Runtime/Math/Quaternion.h"
#include "Tests/Support/ParticleUpdateFixture.h"

namespace particle_module_tests
{
// One long-lived particle at the origin with this velocity, random value
// and remaining share of its 1-second life.
void PlaceParticle(ParticleSystem& system, const Vector3f& velocity, float random = 0.5f, float lifeLeft = 1.0f,
                   ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255))
{
  // Value-initialised, so the fields not set below, the position among them, start at zero.
  ParticleSystemParticle record{};
  record.velocity = velocity;
  // Long compared with the frames the rows run: five steps of 0.1 s use up only 0.5 % of the life,
  // so curves over life hardly move.
  record.startLifetime = 100.0f;
  // The normalized age is 1 - lifeLeft: 1 is birth and 0 is death.
  record.lifetime = 100.0f * lifeLeft;
  // The base of the size expectations: a size curve of 1.5 must draw 3.
  record.size = 2.0f;
  record.color = color;
  // Here this field holds the particle's random value itself, the r that picks between a curve's
  // minimum and maximum.
  record.randomSeed = random;
  // Replaces what the system held, so a row can place again and keep reading index 0.
  system.SetParticles(&record, 1);
}

// A playing system that emits nothing by itself.
ParticleSystem& QuietSystem(ParticleUpdateFixture& t)
{
  ParticleSystem& system = t.AddSystem();
  // Turned off before Play, so that the placed particle is the only one.
  system.GetEmissionModule().SetEnabled(false);
  system.Play();
  return system;
}

// Sets only the scalars, so it relies on the curves being in the constant state, which is a
// curve's default.
void SetConstantAxes(AxisCurves& curves, const Vector3f& v)
{
  curves.x.SetScalar(v.x);
  curves.y.SetScalar(v.y);
  curves.z.SetScalar(v.z);
}

// Two constants, r choosing between them.
void SetRandomBetween(MinMaxCurve& curve, float lo, float hi)
{
  // The two-constants state reads just the first key of each curve and blends linearly: with 0 and
  // 10, r = 0.3 gives 3.
  const Keyframe low[1] = {Keyframe(0.0f, lo)}, high[1] = {Keyframe(0.0f, hi)};
  curve.minCurve.Assign(low, low + 1);
  curve.maxCurve.Assign(high, high + 1);
  curve.minMaxState = kMMCTwoScalars;
  // A scalar of 1 leaves the key values as they are, and setting it does not undo the state chosen
  // above.
  curve.SetScalar(1.0f);
}

// A straight curve from (0, v0) to (1, v1).
void SetLine(MinMaxCurve& curve, float v0, float v1)
{
  Keyframe keys[2] = {Keyframe(0.0f, v0), Keyframe(1.0f, v1)};
  // Slopes equal to the rise over the unit interval make the cubic a true line. With flat slopes a
  // curve from 0 to 1 would give about 0.156 at 0.25 instead of 0.25.
  keys[0].inSlope = keys[0].outSlope = keys[1].inSlope = keys[1].outSlope = v1 - v0;
  curve.maxCurve.Assign(keys, keys + 2);
  curve.minMaxState = kMMCCurve;
  curve.SetScalar(1.0f);
}

// The expected value comes first and the actual one second; swapping them would still pass or fail
// alike but mislead the failure message.
void ExpectNearVector(const Vector3f& expected, const Vector3f& actual, float tolerance, const char* what)
{
  EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
  EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
  EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

// A named case that gets the fixture and builds its own systems; the three tables in these tests
// share this type and the same loop.
struct ModuleRow
{
  const char* name;
  std::function<void(ParticleUpdateFixture&)> run;
};

class ParticleVelocityModules : public ParticleUpdateFixture
{
};

TEST_F(ParticleVelocityModules, EachCaseOfTheStepModules)
{
  const ModuleRow rows[] = {
    {"a velocity of constant 1 in x moves 1 unit per second while enabled, nothing once disabled",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       PlaceParticle(system, Vector3f::zero);
       VelocityModule& velocity = system.GetVelocityModule();
       velocity.SetEnabled(true);
       SetConstantAxes(velocity, Vector3f(1, 0, 0));
       // Five steps of 0.1 s at 1 unit per second: 0.5.
       ParticleUpdateFixture::Frames(5, 0.1f);
       ExpectNearVector(Vector3f(0.5f, 0, 0), system.GetParticles().position[0], 1e-5f, "enabled");
       // The module's share goes into animatedVelocity, apart from the particle's own velocity.
       // That is why the motion stops as soon as the module is disabled.
       EXPECT_EQ(system.GetParticles().velocity[0], Vector3f::zero) << "the lasting velocity is untouched";
       velocity.SetEnabled(false);
       ParticleUpdateFixture::Frames(5, 0.1f);
       ExpectNearVector(Vector3f(0.5f, 0, 0), system.GetParticles().position[0], 1e-5f, "disabled");
     }},
    {"a force of constant 1 in x adds dt per step to the velocity, and the gain stays once disabled",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       PlaceParticle(system, Vector3f::zero);
       ForceModule& force = system.GetForceModule();
       force.SetEnabled(true);
       SetConstantAxes(force, Vector3f(1, 0, 0));
       // Each step adds 1 x 0.02 to the particle's own velocity, 0.1 after five steps.
       ParticleUpdateFixture::Frames(5, 0.02f);
       EXPECT_NEAR(system.GetParticles().velocity[0].x, 0.1f, 1e-6f);
       force.SetEnabled(false);
       // Taken after the force is off: the next step must still move the particle by the velocity
       // it gained, 0.1 x 0.02 = 0.002.
       const float x = system.GetParticles().position[0].x;
       ParticleUpdateFixture::Frame(0.02f);
       EXPECT_NEAR(system.GetParticles().velocity[0].x, 0.1f, 1e-6f);
       EXPECT_NEAR(system.GetParticles().position[0].x, x + 0.1f * 0.02f, 1e-6f);
     }},
    {"a random force without randomizePerFrame repeats per particle, each axis with its own random",
     [](ParticleUpdateFixture& t) {
       Vector3f gained[2];
       // Two separate systems with the same particle random must gain exactly the same velocity,
       // so the randoms cannot depend on the system or on the step.
       for (Vector3f& v : gained)
       {
         ParticleSystem& system = QuietSystem(t);
         PlaceParticle(system, Vector3f::zero, 0.3f);
         ForceModule& force = system.GetForceModule();
         force.SetEnabled(true);
         SetRandomBetween(force.x, 0.0f, 10.0f);
         SetRandomBetween(force.y, 0.0f, 10.0f);
         SetRandomBetween(force.z, 0.0f, 10.0f);
         ParticleUpdateFixture::Frames(3, 0.02f);
         v = system.GetParticles().velocity[0];
       }
       EXPECT_EQ(gained[0], gained[1]);
       // A random of 0.3 between 0 and 10 is a force of 3; three steps of 0.02 s give 0.18.
       EXPECT_NEAR(gained[0].x, 3 * 0.02f * 3.0f, 1e-5f) << "x takes the particle's own random";
       EXPECT_NE(gained[0].x, gained[0].y);
       EXPECT_NE(gained[0].y, gained[0].z);
       // With randomizePerFrame each step draws afresh from the module.
       ParticleSystem& system = QuietSystem(t);
       PlaceParticle(system, Vector3f::zero, 0.3f);
       ForceModule& force = system.GetForceModule();
       force.SetEnabled(true);
       force.randomizePerFrame = true;
       SetRandomBetween(force.x, 0.0f, 10.0f);
       ParticleUpdateFixture::Frame(0.02f);
       const float first = system.GetParticles().velocity[0].x;
       ParticleUpdateFixture::Frame(0.02f);
       // A force that repeated would make the second step's velocity exactly twice the first.
       EXPECT_NE(first * 2.0f, system.GetParticles().velocity[0].x);
     }},
    {"a limit of 4 with dampen 0.5 takes a speed of 10 to 7, then 5.5",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       // The length is 10, which makes the factors below easy to read: 7 / 10 and 5.5 / 10.
       PlaceParticle(system, Vector3f(0, 6, 8));
       ClampVelocityModule& limit = system.GetClampVelocityModule();
       limit.SetEnabled(true);
       limit.magnitude.SetScalar(4.0f);
       // Each step removes this share of the excess over the limit and keeps the direction: 10 -
       // 0.5 x 6 = 7, then 7 - 0.5 x 3 = 5.5.
       limit.dampen = 0.5f;
       ParticleUpdateFixture::Frame(0.02f);
       ExpectNearVector(Vector3f(0, 6, 8) * 0.7f, system.GetParticles().velocity[0], 1e-5f, "first step");
       ParticleUpdateFixture::Frame(0.02f);
       ExpectNearVector(Vector3f(0, 6, 8) * 0.55f, system.GetParticles().velocity[0], 1e-5f, "second step");
     }},
    {"separate axes with limits 1 and dampen 1 take (-3, 0.5, 2) to (-1, 0.5, 1), the added velocity included",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       // The velocity module adds 0.5 in z, so the limit sees 1.5 + 0.5 = 2 there. Each axis is
       // limited by its size with its sign kept, and y is already within its limit.
       PlaceParticle(system, Vector3f(-3, 0.5f, 1.5f));
       VelocityModule& velocity = system.GetVelocityModule();
       velocity.SetEnabled(true);
       SetConstantAxes(velocity, Vector3f(0, 0, 0.5f));
       ClampVelocityModule& limit = system.GetClampVelocityModule();
       limit.SetEnabled(true);
       limit.separateAxis = true;
       SetConstantAxes(limit, Vector3f(1, 1, 1));
       limit.dampen = 1.0f;
       ParticleUpdateFixture::Frame(0.02f);
       const ParticleSystemParticles& p = system.GetParticles();
       ExpectNearVector(Vector3f(-1, 0.5f, 1), p.velocity[0] + p.animatedVelocity[0], 1e-6f, "total");
       // The limit cuts the total z to 1, and the added 0.5 is taken out again before the rest is
       // stored: 1 - 0.5 = 0.5. Storing the total would count the module's share twice in the next
       // step.
       ExpectNearVector(Vector3f(-1, 0.5f, 0.5f), p.velocity[0], 1e-6f, "lasting");
     }},
    {"a zero velocity under a limit stays zero",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       PlaceParticle(system, Vector3f::zero);
       ClampVelocityModule& limit = system.GetClampVelocityModule();
       limit.SetEnabled(true);
       // Speed and limit are both 0, where scaling by limit / speed would be 0 / 0. The exact
       // comparisons below would fail on NaN.
       limit.magnitude.SetScalar(0.0f);
       limit.dampen = 0.5f;
       ParticleUpdateFixture::Frame(0.02f);
       EXPECT_EQ(system.GetParticles().velocity[0], Vector3f::zero);
       EXPECT_EQ(system.GetParticles().position[0], Vector3f::zero);
     }},
    {"curves in world space turn into a local system's space, and local curves into a world system's",
     [](ParticleUpdateFixture& t) {
       for (const bool localSystem : {true, false})
       {
         ParticleSystem& system = QuietSystem(t);
         system.GetReadOnlyState().moveWithTransform = localSystem;
         ParticleUpdateFixture::TransformOf(system).SetRotation(AxisAngleToQuaternion(Vector3f::zAxis, kPI * 0.5f));
         PlaceParticle(system, Vector3f::zero);
         VelocityModule& velocity = system.GetVelocityModule();
         velocity.SetEnabled(true);
         // The curves are given in the space the system does not simulate in, so both passes need
         // a conversion.
         velocity.inWorldSpace = localSystem;
         SetConstantAxes(velocity, Vector3f(1, 0, 0));
         ForceModule& force = system.GetForceModule();
         force.SetEnabled(true);
         force.inWorldSpace = localSystem;
         SetConstantAxes(force, Vector3f(0, 0, 1));
         ParticleUpdateFixture::Frame(0.02f);
         // The z axis is the turn's own: the force keeps its direction.
         const Vector3f expected = localSystem ? Vector3f(0, -1, 0) : Vector3f(0, 1, 0);
         const ParticleSystemParticles& p = system.GetParticles();
         ExpectNearVector(expected, p.animatedVelocity[0], 1e-6f, localSystem ? "world curves, local system" : "local curves, world system");
         ExpectNearVector(Vector3f(0, 0, 0.02f), p.velocity[0], 1e-6f, "force");
       }
     }},
    {"rotation over life sets the step's spin; rotation by speed adds by the speed fraction",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       PlaceParticle(system, Vector3f(3, 0, 0));
       system.GetRotationModule().SetEnabled(true);
       system.GetRotationModule().curve.SetScalar(2.0f);
       RotationBySpeedModule& bySpeed = system.GetRotationBySpeedModule();
       bySpeed.SetEnabled(true);
       // Speed 3 is halfway through 0 to 6, so the line from 0 to 4 gives 2. With the 2 from
       // rotation over life the spin is 4, and 0.5 s of it turns the particle by 2.
       bySpeed.range = Vector2f(0, 6);
       SetLine(bySpeed.curve, 0.0f, 4.0f);
       ParticleUpdateFixture::Frames(5, 0.1f);
       EXPECT_FLOAT_EQ(system.GetParticles().angularVelocity[0], 4.0f);
       EXPECT_NEAR(system.GetParticles().rotation[0], 2.0f, 1e-5f);
       system.GetRotationModule().SetEnabled(false);
       system.GetRotationBySpeedModule().SetEnabled(false);
       ParticleUpdateFixture::Frame(0.1f);
       // The spin is built anew in each step, so with both modules off it falls to 0 while the
       // angle already reached stays.
       EXPECT_EQ(system.GetParticles().angularVelocity[0], 0.0f);
       EXPECT_NEAR(system.GetParticles().rotation[0], 2.0f, 1e-5f);
     }},
  };
  for (const ModuleRow& row : rows)
  {
    SCOPED_TRACE(row.name);
    row.run(*this);
    // Keeps this row's systems out of the next row's frames.
    DestroySystems();
  }
}

// The render data of a system's particles, as the renderer asks for it.
ParticleRenderData RenderDataOf(ParticleSystem& system)
{
  // The results go into separate arrays, so the rows can check that the stored particles keep
  // their own colour and size.
  ParticleRenderData data(kMemParticles);
  system.ComputeRenderData(system.GetParticles(), data);
  return data;
}

class ParticleDrawModules : public ParticleUpdateFixture
{
};

TEST_F(ParticleDrawModules, EachCaseOfTheColourSizeAndSheetModules)
{
  const ModuleRow rows[] = {
    {"white to black over life: the start colour at birth, black at death, the stored colour unchanged",
     [](ParticleUpdateFixture& t) {
       const ColorRGBA32 start(200, 100, 50, 255);
       ParticleSystem& system = QuietSystem(t);
       ColorModule& color = system.GetColorModule();
       color.SetEnabled(true);
       color.gradient.minMaxState = kMMGGradient;
       // Only the second key is replaced. The first stays white, which multiplies the start colour
       // by 1 at birth.
       color.gradient.maxGradient.m_Keys[1] = ColorRGBA32(0, 0, 0, 255);
       for (const auto& [lifeLeft, expected] : {std::pair{1.0f, start}, std::pair{0.0f, ColorRGBA32(0, 0, 0, 255)}})
       {
         // No frame runs between placing and reading, so the particle with no lifetime left is
         // still there to be drawn.
         PlaceParticle(system, Vector3f::zero, 0.5f, lifeLeft, start);
         EXPECT_EQ(RenderDataOf(system).color[0], expected) << lifeLeft;
         EXPECT_EQ(system.GetParticles().color[0], start);
       }
     }},
    {"red over life and grey 0.5 by speed give (128, 0, 0, 255) on white",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       PlaceParticle(system, Vector3f(1, 0, 0));
       system.GetColorModule().SetEnabled(true);
       system.GetColorModule().gradient.maxColor = ColorRGBA32(255, 0, 0, 255);
       ColorBySpeedModule& bySpeed = system.GetColorBySpeedModule();
       bySpeed.SetEnabled(true);
       // Speed 1 is halfway through 0 to 2, so the gradient from black to its white second key
       // gives grey 0.5. White x red x grey leaves 255 x 0.5 in red, which rounds to 128.
       bySpeed.range = Vector2f(0, 2);
       bySpeed.gradient.minMaxState = kMMGGradient;
       bySpeed.gradient.maxGradient.m_Keys[0] = ColorRGBA32(0, 0, 0, 255);
       EXPECT_EQ(RenderDataOf(system).color[0], ColorRGBA32(128, 0, 0, 255));
     }},
    {"a negative size curve gives size 0; the stored size stays",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       PlaceParticle(system, Vector3f::zero);
       system.GetSizeModule().SetEnabled(true);
       // 2 x -2 would be -4; the drawn size is cut off at 0.
       system.GetSizeModule().curve.SetScalar(-2.0f);
       EXPECT_EQ(RenderDataOf(system).size[0], 0.0f);
       EXPECT_EQ(system.GetParticles().size[0], 2.0f);
       system.GetSizeModule().curve.SetScalar(1.5f);
       EXPECT_EQ(RenderDataOf(system).size[0], 3.0f);
     }},
    {"size by speed with range (1, 2): the curve's start at rest, its end at speed 3",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       SizeBySpeedModule& bySpeed = system.GetSizeBySpeedModule();
       bySpeed.SetEnabled(true);
       // Speeds outside the range are clamped to its ends. The curve gives 2 at rest, 3.5 at speed
       // 1.5 and 5 at speed 3, each times the stored size 2.
       bySpeed.range = Vector2f(1, 2);
       SetLine(bySpeed.curve, 2.0f, 5.0f);
       for (const auto& [speed, size] : {std::pair{0.0f, 4.0f}, std::pair{3.0f, 10.0f}, std::pair{1.5f, 7.0f}})
       {
         PlaceParticle(system, Vector3f(0, speed, 0));
         EXPECT_NEAR(RenderDataOf(system).size[0], size, 1e-5f) << speed;
       }
     }},
    {"the size modules scale the bounds' size factor by their scalars",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       PlaceParticle(system, Vector3f::zero);
       system.SetStartSize(2.0f);
       system.GetSizeModule().SetEnabled(true);
       system.GetSizeModule().curve.SetScalar(3.0f);
       system.GetSizeBySpeedModule().SetEnabled(true);
       system.GetSizeBySpeedModule().curve.SetScalar(0.5f);
       // maxSize is read after an update: start size 2 x 3 x 0.5 = 3.
       ParticleUpdateFixture::Frame(0.02f);
       EXPECT_EQ(system.GetState().maxSize, 3.0f);
     }},
  };
  for (const ModuleRow& row : rows)
  {
    SCOPED_TRACE(row.name);
    row.run(*this);
    DestroySystems();
  }
}

// The tile a frame value shows on a sheet, as the vertex generation reads it.
int32_t TileOf(float frame, int32_t tilesX, int32_t tilesY)
{
  // A frame value is a fraction of the whole sheet, and the cast truncates: 0.5 on 4 x 4 is tile
  // 8. A value of 1 would name tile 16, one past the last.
  return static_cast<int32_t>(frame * float(tilesX) * float(tilesY));
}

// A particle at this age and random value on a system with the sheet module on.
float FrameAt(ParticleSystem& system, float age, float random)
{
  PlaceParticle(system, Vector3f::zero, random, 1.0f - age);
  const ParticleRenderData data = RenderDataOf(system);
  // An EXPECT, because gtest's fatal ASSERT cannot be used in a function that returns a value. The
  // -1 below avoids reading an empty array and matches no expected frame.
  EXPECT_EQ(data.frame.size(), 1u);
  return data.frame.empty() ? -1.0f : data.frame[0];
}

UVModule& Sheet(ParticleSystem& system, int32_t tilesX, int32_t tilesY, int32_t type)
{
  UVModule& uv = system.GetUVModule();
  uv.SetEnabled(true);
  uv.tilesX = tilesX;
  uv.tilesY = tilesY;
  uv.animationType = type;
  // With a line from 0 to 1 the frame value follows the age directly, so the rows can work out the
  // expected frames from the age alone.
  SetLine(uv.frameOverTime, 0.0f, 1.0f);
  return uv;
}

TEST_F(ParticleDrawModules, EachCaseOfTheTextureSheet)
{
  const ModuleRow rows[] = {
    {"two cycles over life restart the sheet at age 0.5",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       // The age is multiplied by the cycles and only the fraction is kept: 0.25 gives 0.5, 0.5
       // gives 1 and wraps to 0, and 0.75 gives 1.5 and wraps to 0.5.
       Sheet(system, 4, 4, kUVAnimationWholeSheet).cycles = 2.0f;
       for (const auto& [age, frame] : {std::pair{0.0f, 0.0f}, std::pair{0.25f, 0.5f}, std::pair{0.5f, 0.0f}, std::pair{0.75f, 0.5f}})
         EXPECT_NEAR(FrameAt(system, age, 0.5f), frame, 1e-5f) << age;
     }},
    {"row 2 of a 4 x 4 sheet shows tiles 8 to 11 over life",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       UVModule& uv = Sheet(system, 4, 4, kUVAnimationSingleRow);
       uv.randomRow = false;
       // The frame is (row + progress) / tilesY. At age 0.3 that is 2.3 / 4 = 0.575, and 0.575 x
       // 16 = 9.2 is tile 9.
       uv.rowIndex = 2;
       for (const auto& [age, tile] : {std::pair{0.0f, 8}, std::pair{0.3f, 9}, std::pair{0.6f, 10}, std::pair{0.99f, 11}})
         EXPECT_EQ(TileOf(FrameAt(system, age, 0.5f), 4, 4), tile) << age;
     }},
    {"a row index names its row on every sheet height, 25 rows included",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       UVModule& uv = Sheet(system, 1, 25, kUVAnimationSingleRow);
       uv.randomRow = false;
       for (int32_t row : {5, 10, 23})
       {
         // With one tile per row, frame x 25 is the row plus the progress within it, so age 0.5
         // must land in the middle of the named row.
         uv.rowIndex = row;
         EXPECT_NEAR(FrameAt(system, 0.5f, 0.5f) * 25.0f, float(row) + 0.5f, 1e-4f) << row;
       }
     }},
    {"a random row with a particle random of exactly 1 takes the last row, not the one past the sheet",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       // The row is the random times 4, truncated: 0.6 gives 2.4, row 2, which starts at tile 8. A
       // random of 1 would give row 4, starting at tile 16, so it must be held to row 3.
       Sheet(system, 4, 4, kUVAnimationSingleRow).randomRow = true;
       for (const auto& [random, firstTile] : {std::pair{1.0f, 12}, std::pair{0.0f, 0}, std::pair{0.6f, 8}})
       {
         const int32_t tile = TileOf(FrameAt(system, 0.1f, random), 4, 4);
         EXPECT_GE(tile, firstTile) << random;
         EXPECT_LT(tile, firstTile + 4) << random;
       }
     }},
    {"the tile counts reach the state while enabled; disabled, the sheet is 1 x 1 and there are no frames",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = QuietSystem(t);
       PlaceParticle(system, Vector3f::zero);
       Sheet(system, 3, 5, kUVAnimationWholeSheet);
       // The tile counts reach the state during an update, so a frame has to run after each change
       // before they are read.
       ParticleUpdateFixture::Frame(0.02f);
       EXPECT_EQ(system.GetState().numTilesX, 3);
       EXPECT_EQ(system.GetState().numTilesY, 5);
       // The tile counts stay 3 and 5 in the module; the state must still go back to 1 x 1, or a
       // plain texture would be cut into tiles.
       system.GetUVModule().SetEnabled(false);
       ParticleUpdateFixture::Frame(0.02f);
       EXPECT_EQ(system.GetState().numTilesX, 1);
       EXPECT_EQ(system.GetState().numTilesY, 1);
       EXPECT_TRUE(RenderDataOf(system).frame.empty());
     }},
  };
  for (const ModuleRow& row : rows)
  {
    SCOPED_TRACE(row.name);
    row.run(*this);
    // Also runs after a failed ASSERT in a row, which only leaves that row's lambda.
    DestroySystems();
  }
}
}
