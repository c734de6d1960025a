// The tree imposter texture on the recording device: its width and the
// prototypes' columns, when a turning camera renders the pictures again,
// and the billboard weights from the camera's pitch.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Terrain/ImposterRenderTexture.h"
#include "Tests/Runtime/Terrain/TreeRenderingFixture.h"

namespace
{
// Checks the texture that holds one picture of each tree prototype side by side, and the camera
// that renders them. The class adds nothing to its base and only gives these tests their own suite
// name. A test sets the prototypes first, since the constructor lays out the columns and creates
// the texture from them. UpdateImposters then compares the scene camera's angles with those of the
// last rendering, and renders again if they differ enough or Invalidate was called.
class ImposterTextureTest : public TreeRenderingTest
{
};
}  // namespace

TEST_F(ImposterTextureTest, TheWidthIsTheNearestPowerOfTwoOfThePicturesCappedAt2048)
{
  struct Case
  {
    // One width-to-height ratio per prototype. A picture takes 256 texels times the ratio, plus 1,
    // and a ratio above 1 counts as 1, so 2.0 adds 257 and not 513.
    std::vector<float> aspects;
    int32_t width;
  };
  const Case cases[] = {
    {{2.0f, 0.5f}, 512},                    // 257 + 129 = 386: nearer 512 than 256
    {std::vector<float>(20, 1.0f), 2048},   // 5140: 4096 is capped
    {{1.0f}, 256},                          // 257
    {{0.25f, 0.25f}, 128},                  // 65 + 65 = 130
    {{}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.width, ImposterRenderTexture::ComputeWidth(c.aspects)) << c.aspects.size() << " prototypes";
}

TEST_F(ImposterTextureTest, EachPrototypeGetsAColumnOfItsShareLessTwoTexels)
{
  SetPrototypes({2.0f, 0.5f});
  ImposterRenderTexture imposter(Trees());
  ASSERT_TRUE(imposter.IsEnabled());
  ASSERT_NE(nullptr, imposter.GetTexture());
  EXPECT_EQ(512, imposter.GetTexture()->GetWidth());
  EXPECT_EQ(256, imposter.GetTexture()->GetHeight());
  EXPECT_EQ(std::string("Tree Imposter Texture"), imposter.GetTexture()->GetName());
  const float texel = 1.0f / 512.0f;
  // The shares are 256 and 128 of the 386 texels the pictures ask for, scaled to the real width.
  // Column 0 is about 339.6 of 512 texels wide and loses one at each side, which leaves about
  // 337.6. The gap keeps neighbouring pictures apart when the texture is sampled.
  const Rectf expected[2] = {Rectf(texel, 0.0f, 256.0f / 386.0f - 2.0f * texel, 1.0f),
                             Rectf(256.0f / 386.0f + texel, 0.0f, 128.0f / 386.0f - 2.0f * texel, 1.0f)};
  ASSERT_EQ(2u, imposter.GetColumns().size());
  for (size_t i = 0; i < 2; ++i)
  {
    EXPECT_NEAR(expected[i].x, imposter.GetColumns()[i].x, 1e-5f) << i;
    EXPECT_NEAR(expected[i].width, imposter.GetColumns()[i].width, 1e-5f) << i;
    EXPECT_EQ(0.0f, imposter.GetColumns()[i].y);
    EXPECT_EQ(1.0f, imposter.GetColumns()[i].height);
  }
}

TEST_F(ImposterTextureTest, WithoutPrototypesOrRenderTexturesThereIsNoTexture)
{
  {
    // Without prototypes there is nothing to lay out, so neither a texture nor a camera is made.
    ImposterRenderTexture imposter(Trees());
    EXPECT_FALSE(imposter.IsEnabled());
    EXPECT_EQ(nullptr, imposter.GetTexture());
    EXPECT_EQ(nullptr, imposter.GetCamera());
  }
  SetPrototypes({1.0f});
  // Switched off before the constructor runs, so this object has a prototype but still no texture.
  // The update below must then return without rendering.
  RenderTexture::SetEnabled(false);
  ImposterRenderTexture imposter(Trees());
  EXPECT_FALSE(imposter.IsEnabled());
  EXPECT_EQ(nullptr, imposter.GetTexture());
  imposter.UpdateImposters(*m_Camera);
  EXPECT_EQ(0, imposter.GetRenderCount());
}

TEST_F(ImposterTextureTest, OnlyATurnOfATenthOfADegreeOrAnInvalidationRendersThePicturesAgain)
{
  SetPrototypes({1.0f, 0.5f});
  ImposterRenderTexture imposter(Trees());
  ASSERT_TRUE(imposter.IsEnabled());
  struct Step
  {
    Vector3f euler;
    bool invalidate;
    // The running total after this step, not the number of renderings in it.
    int32_t renders;
  };
  // Angles are compared with those of the last rendering. Steps 2 and 3 are 0.05 degrees away from
  // step 1 in pitch or yaw and render nothing; step 4 is 0.2 away in pitch and step 5 is 0.4 away
  // in yaw. Step 6 does not turn but is invalidated, and step 7 shows that an invalidation is used
  // up by one update.
  const Step steps[] = {
    {Vector3f(20.0f, 30.0f, 0.0f), false, 1},
    {Vector3f(20.05f, 30.0f, 0.0f), false, 1},
    {Vector3f(20.0f, 30.05f, 0.0f), false, 1},
    {Vector3f(20.2f, 30.0f, 0.0f), false, 2},
    {Vector3f(20.2f, 30.4f, 0.0f), false, 3},
    {Vector3f(20.2f, 30.4f, 0.0f), true, 4},
    {Vector3f(20.2f, 30.4f, 0.0f), false, 4},
  };
  for (const Step& step : steps)
  {
    PlaceCamera(Vector3f(10.0f, 20.0f, 30.0f), step.euler);
    if (step.invalidate)
      imposter.Invalidate();
    imposter.UpdateImposters(*m_Camera);
    EXPECT_EQ(step.renders, imposter.GetRenderCount()) << step.euler.x << ", " << step.euler.y;
  }
  // The imposter camera looks the way the scene camera does.
  EXPECT_NEAR(20.2f * 0.017453292f, imposter.GetLastPitch(), 1e-4f);
  // The angles are kept in radians; 0.017453292 is pi / 180.
  EXPECT_NEAR(30.4f * 0.017453292f, imposter.GetLastYaw(), 1e-4f);
  const Vector3f forward = imposter.GetCameraBasis().GetAxisZ();
  const Vector3f sceneForward = m_CameraObject->QueryComponent<Transform>()->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f));
  // The absolute value accepts a basis whose z axis points backwards, so this checks that the two
  // view lines are parallel.
  EXPECT_NEAR(1.0f, std::fabs(Dot(forward, sceneForward)), 1e-4f);
}

TEST_F(ImposterTextureTest, BillboardWeightsFollowThePitch)
{
  SetPrototypes({1.0f});
  ImposterRenderTexture imposter(Trees());
  struct Case
  {
    float pitch;
    // The position weight is 1 - cos(pitch): about 0.134 at 30 degrees and 0.577 at 65. The up
    // weight follows 3s^2 - 2s^3, which is 0.5 at s = 0.5, but is 0.1 and not 0 at the shallow
    // pitches.
    float position, up;
  };
  const Case cases[] = {
    {0.0f, 0.0f, 0.1f},
    {30.0f, 1.0f - std::cos(30.0f * 0.017453292f), 0.1f},
    {65.0f, 1.0f - std::cos(65.0f * 0.017453292f), 0.5f},      // s = 0.5: 3/4 - 2/8
    {90.0f, 1.0f, 1.0f},
    {-65.0f, 1.0f - std::cos(-65.0f * 0.017453292f), 0.5f},    // looking up counts the same
  };
  for (const Case& c : cases)
  {
    PlaceCamera(Vector3f::zero, Vector3f(c.pitch, 0.0f, 0.0f));
    // Forces an update for each pitch, whatever the case before it left behind.
    imposter.Invalidate();
    imposter.UpdateImposters(*m_Camera);
    const auto [position, up] = imposter.GetBillboardWeights();
    EXPECT_NEAR(c.position, position, 1e-3f) << c.pitch;
    EXPECT_NEAR(c.up, up, 1e-3f) << c.pitch;
  }
}
