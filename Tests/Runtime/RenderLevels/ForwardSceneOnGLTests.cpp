// The forward loop on a real device: the forward sample scene stored as the
// first level of a data folder, started by the player on the OpenGL device
// over Mesa's llvmpipe, a few frames run and the frame read back. The device
// is made as the player makes it (CreateGfxDevice): direct, behind the
// client without a worker, and behind the threaded client the player runs
// by default.
//
// What the frame shows, from the top: a band of the clear colour above the
// plane's far edge; the grey plane, lit by the sun, brighter in a pool
// around each point light (one on the left, one in front of the cube's
// right corner); in the middle the orange cube, turned so that three faces
// show: its top brightest, its front-left face lit by the sun at a lower
// angle, its front-right face turned away from the sun and lit only by the
// ambient and the near point light; behind the cube to the right the blue
// crate, its left half hidden by the cube, its open top showing the plane
// inside where the far inside wall faces away and is culled.
//
// The frame matches its golden image (Tests/Data/ForwardScene.png), which a
// device without a depth test (the crate would cover the cube), without
// back-face culling (the crate's inside walls would show) or with the
// sun's direction wrong (the faces would swap their shades) does not.
// Checked analytically on the same frame: the clear colour, the plane in
// sunlight only, and each visible face of the cube with the sun's Lambert
// term and the point lights' additive contributions where they reach.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LightAttenuation.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/ForwardSampleScene.h"

namespace
{
constexpr int32_t kFrame = 128;
constexpr float kDegToRad = 3.14159265f / 180.0f;
using namespace ForwardSampleScene;

enum class DeviceMode
{
  kDirect,
  kClientWithoutWorker,
  kThreadedClient
};

std::string ModeName(const testing::TestParamInfo<DeviceMode>& info)
{
  switch (info.param)
  {
    case DeviceMode::kDirect:
      return "Direct";
    case DeviceMode::kClientWithoutWorker:
      return "ClientWithoutWorker";
    default:
      return "ThreadedClient";
  }
}

class ForwardSceneOnGLTest : public PlayerOnGLTest, public testing::WithParamInterface<DeviceMode>
{
protected:
  void WriteFirstLevel(PlaneTexture texture = kPlainPlane)
  {
    DataScene scene;
    AddTo(scene, texture);
    WriteSingleLevel(m_Folder, "Assets/Forward.scene", scene, &AdjustManagers);
  }

  // Starts the player on the OpenGL device in a kFrame-square window; false
  // (the test skips) where the machine has no EGL display.
  bool StartOnGL()
  {
    const int32_t flags = GetParam() == DeviceMode::kDirect           ? kGfxCreateDirect
                          : GetParam() == DeviceMode::kThreadedClient ? kGfxCreateThreaded
                                                                      : 0;
    return PlayerOnGLTest::StartOnGL(flags, kFrame, kFrame);
  }
};
}

TEST_P(ForwardSceneOnGLTest, TheCubeHidesHalfTheCrateAndEachLitFaceReadsBackAsComputed)
{
  WriteFirstLevel();
  if (!StartOnGL())
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  const std::vector<uint8_t> pixels = RenderFrames(3);
  EXPECT_EQ("", GoldenMismatch("ForwardScene.png", pixels));
  ExpectColour(kClear, PixelAt(pixels, 2, kFrame - 3), "clear colour at the top left");

  // The level's render settings keep their default ambient; the sun's
  // direction is its rotation applied to +z.
  ASSERT_NE(nullptr, GetRenderSettingsPtr());
  const ColorRGBAf ambient = GetRenderSettingsPtr()->GetAmbientLight();
  const Vector3f toSun =
    -RotateVectorByQuat(EulerToQuaternion(Vector3f(kSunElevationDegrees, kSunYawDegrees, 0) * kDegToRad), Vector3f(0, 0, 1));
  // The lit colour of a surface point: the base pass's ambient and sun, and
  // one additive pass per point light whose range reaches it.
  auto lit = [&](const ColorRGBAf& albedo, const Vector3f& normal, const Vector3f& point) {
    ColorRGBAf colour;
    const float sun = 2.0f * kSunIntensity * std::max(0.0f, Dot(normal, toSun));
    for (int32_t c = 0; c < 3; ++c)
      colour[c] = albedo[c] * (ambient[c] + kSunColour[c] * sun);
    for (const Vector3f& light : {kNearLight, kFarLight})
    {
      const Vector3f toLight = light - point;
      const float distance = Magnitude(toLight);
      if (distance >= kPointRange)
        continue;
      const float term = 2.0f * kPointIntensity * std::max(0.0f, Dot(normal, toLight) / distance) *
                         ComputeLightAttenuation(distance * distance / (kPointRange * kPointRange));
      for (int32_t c = 0; c < 3; ++c)
        colour[c] += albedo[c] * kPointColour[c] * term;
    }
    return colour;
  };
  Camera& camera = *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
  // The point a pixel's centre sees on the plane through point with normal.
  auto seen = [&](int32_t x, int32_t y, const Vector3f& onSurface, const Vector3f& normal) {
    const Ray ray = camera.ScreenPointToRay(Vector2f(x + 0.5f, y + 0.5f));
    return ray.GetPoint(Dot(onSurface - ray.GetOrigin(), normal) / Dot(ray.GetDirection(), normal));
  };

  // The plane near the bottom left, out of both point lights' reach.
  const Vector3f up(0, 1, 0);
  const Vector3f onPlane = seen(10, 6, Vector3f::zero, up);
  ASSERT_GT(Magnitude(kNearLight - onPlane), kPointRange);
  ASSERT_GT(Magnitude(kFarLight - onPlane), kPointRange);
  ExpectColour(lit(kPlaneColour, up, onPlane), PixelAt(pixels, 10, 6), "plane in sunlight only");

  // The pixel at the middle of each of the cube's three visible faces.
  const Quaternionf yaw = EulerToQuaternion(Vector3f(0, kCubeYawDegrees, 0) * kDegToRad);
  const struct
  {
    const char* name;
    Vector3f normal;
  } faces[] = {{"top", up},
               {"front-left face, in the sun", RotateVectorByQuat(yaw, Vector3f(0, 0, -1))},
               {"front-right face, away from the sun", RotateVectorByQuat(yaw, Vector3f(1, 0, 0))}};
  for (const auto& face : faces)
  {
    const Vector3f centre = kCubePosition + face.normal * (kCubeSize * 0.5f);
    const Vector3f screen = camera.WorldToScreenPoint(centre);
    const int32_t x = int32_t(std::floor(screen.x)), y = int32_t(std::floor(screen.y));
    const Vector3f point = seen(x, y, centre, face.normal);
    ExpectColour(lit(kCubeColour, face.normal, point), PixelAt(pixels, x, y), face.name);
  }
}

// The plane's material samples an 8 x 8 pattern stored as RGBA32, or
// compressed to DXT1 (kept compressed where the driver has S3TC, decoded
// otherwise); each frame matches its own golden.
TEST_P(ForwardSceneOnGLTest, AnRGBA32TexturedPlaneMatchesItsGolden)
{
  WriteFirstLevel(kRGBA32Plane);
  if (!StartOnGL())
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  EXPECT_EQ("", GoldenMismatch("ForwardSceneRGBA32.png", RenderFrames(3)));
}

TEST_P(ForwardSceneOnGLTest, ADXT1TexturedPlaneMatchesItsGolden)
{
  WriteFirstLevel(kDXT1Plane);
  if (!StartOnGL())
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  EXPECT_EQ("", GoldenMismatch("ForwardSceneDXT1.png", RenderFrames(3)));
}

INSTANTIATE_TEST_SUITE_P(EachDeviceMode, ForwardSceneOnGLTest,
                         testing::Values(DeviceMode::kDirect, DeviceMode::kClientWithoutWorker,
                                         DeviceMode::kThreadedClient),
                         ModeName);
