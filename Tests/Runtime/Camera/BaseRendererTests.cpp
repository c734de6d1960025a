// The renderer interface's own operations: the lightmap index byte, the
// transform data refreshed once per change, and a renderer's property block
// written into the material for the properties its sub-shader reads.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

TEST(BaseRenderer, LightmapIndexFitsTheByteOrIsRefused)
{
  struct Case
  {
    int32_t set;
    int32_t get;
    bool lightmapped;
    bool forRendering;
  };
  // The top byte value stands for "no lightmap": 255 is below the limit named in the message, yet
  // it reads back as -1. As it follows 0 on the same renderer, that also shows the old index was
  // replaced. 254 counts as lightmapped but not for rendering, whereas 0 counts as both.
  const Case cases[] = {{-1, -1, false, false}, {300, -1, false, false}, {-5, -1, false, false},
                        {254, 254, true, false}, {0, 0, true, true},     {255, -1, false, false}};
  FakeRenderer renderer(nullptr, AABB(), 0, {});
  LogCapture log;
  for (const Case& c : cases)
  {
    renderer.SetLightmapIndex(c.set);
    EXPECT_EQ(c.get, renderer.GetLightmapIndex()) << c.set;
    EXPECT_EQ(c.lightmapped, renderer.IsLightmapped()) << c.set;
    EXPECT_EQ(c.forRendering, renderer.IsLightmappedForRendering()) << c.set;
  }
  // Two of the six values log the message; the others are taken silently.
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Lightmap index must be less than 256"));
}

TEST(BaseRenderer, ANewRendererRefreshesItsBoundsOnceUntilTheNextChange)
{
  FakeRenderer renderer(nullptr, AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1)), 4, {10, 11});
  // A new renderer starts dirty, so the first bounds query does the refresh and the second reuses
  // its result.
  EXPECT_TRUE(renderer.IsTransformInfoDirty());
  EXPECT_EQ(AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1)), renderer.GetWorldAABB());
  EXPECT_EQ(1, renderer.TransformUpdates());
  renderer.GetWorldAABB();
  EXPECT_EQ(1, renderer.TransformUpdates());
  // Marking the bounds or the transform dirty leads to one more refresh, and asking for either the
  // bounds or the transform info carries it out. The counts therefore go 1, 2, 3.
  renderer.SetBoundsDirty();
  renderer.GetWorldAABB();
  EXPECT_EQ(2, renderer.TransformUpdates());
  renderer.SetTransformDirty();
  renderer.GetTransformInfo();
  EXPECT_EQ(3, renderer.TransformUpdates());

  EXPECT_EQ(-1, renderer.GetLightmapIndex());
  // Tiling 1, 1 with offset 0, 0 leaves lightmap coordinates unchanged.
  EXPECT_EQ(Vector4f(1, 1, 0, 0), renderer.GetLightmapTilingOffset());
  EXPECT_TRUE(renderer.GetCastShadows());
  EXPECT_TRUE(renderer.GetReceiveShadows());
  EXPECT_FALSE(renderer.IsVisibleInScene());
  renderer.RendererBecameVisible();
  EXPECT_TRUE(renderer.IsVisibleInScene());
  renderer.RendererBecameInvisible();
  EXPECT_FALSE(renderer.IsVisibleInScene());
  EXPECT_EQ(1, renderer.GetSubsetIndex(1));
  EXPECT_EQ(0, renderer.GetStaticBatchIndex());
  EXPECT_EQ(0.0f, renderer.GetSortingFudge());
}

namespace
{
// Turns each set call into a line of text, so that names, values and order can be compared in one
// step.
class RecordingMaterial : public MaterialPropertyTarget
{
public:
  void SetFloat(FastPropertyName name, float value) override { calls.push_back("float " + Name(name) + " " + Number(value)); }
  void SetColor(FastPropertyName name, const float value[4]) override
  {
    // The first and last components are enough to show that all four were passed along in place.
    calls.push_back("color " + Name(name) + " " + Number(value[0]) + " " + Number(value[3]));
  }
  void SetMatrix(FastPropertyName name, const Matrix4x4f& value) override
  {
    // Row 0, column 3 holds the x translation, where SetTranslate puts the 8.
    calls.push_back("matrix " + Name(name) + " " + Number(value.Get(0, 3)));
  }
  std::vector<std::string> calls;

private:
  static std::string Name(FastPropertyName name) { return name.GetName(); }
  // The cast drops fractions, so the test values have to be whole numbers.
  static std::string Number(float value) { return std::to_string(int(value)); }
};
}

TEST(BaseRenderer, CustomPropertiesReachTheMaterialWhenTheSubShaderReadsThem)
{
  RecordingGfxDevice device(RecordingDeviceProfile::kGLLike);
  FakeRenderer renderer(nullptr, AABB(), 0, {});
  RecordingMaterial material;
  const FastPropertyName shininess("_Shininess"), color("_Color"), transform("_Transform"), unread("_Unread"), odd("_Odd");
  // The sub-shader's needs are given as property name indices. "_Unread" is left out on purpose,
  // while "_Odd" is listed, so it can be passed over for its shape alone.
  const std::vector<int32_t> reads = {shininess.index, color.index, transform.index, odd.index};
  EXPECT_FALSE(renderer.ApplyCustomProperties(material, reads, device)) << "no block";

  MaterialPropertyBlock block;
  block.AddFloat(shininess, 3);
  block.AddFloat(unread, 9);
  const float rgba[4] = {5, 0, 0, 7};
  block.AddVector(color, rgba);
  Matrix4x4f matrix;
  matrix.SetTranslate(Vector3f(8, 0, 0));
  block.AddMatrix(transform, matrix.GetPtr());
  const float pair[2] = {1, 2};
  // Two floats are neither a single float, a four-part vector nor a 4x4 matrix, and the material
  // has no setter for them.
  block.AddProperty(odd, pair, 1, 2, 1);
  renderer.SetCustomProperties(&block);

  // Empties the device's record, so the counts below start from zero. It is not emptied again,
  // which is why they add up.
  device.TakeCalls();
  EXPECT_TRUE(renderer.ApplyCustomProperties(material, reads, device));
  EXPECT_EQ((std::vector<std::string>{"float _Shininess 3", "color _Color 5 7", "matrix _Transform 8"}), material.calls)
    << "unread properties and other shapes are passed over";
  EXPECT_EQ(1u, device.CountCalls("InvalidateCombinerCache"));

  material.calls.clear();
  const std::vector<int32_t> readsNothingOfTheBlock = {FastPropertyName("_Other").index};
  EXPECT_TRUE(renderer.ApplyCustomProperties(material, readsNothingOfTheBlock, device));
  EXPECT_TRUE(material.calls.empty());
  // The cache is invalidated although no value was written, because the list of reads was not
  // empty. With an empty list the call still returns true but leaves the cache alone, and the
  // count stays at 2.
  EXPECT_EQ(2u, device.CountCalls("InvalidateCombinerCache"));
  EXPECT_TRUE(renderer.ApplyCustomProperties(material, {}, device)) << "a sub-shader that reads nothing";
  EXPECT_EQ(2u, device.CountCalls("InvalidateCombinerCache"));
}
