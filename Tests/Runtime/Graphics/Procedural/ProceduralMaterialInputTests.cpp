// Inputs of a procedural material: clamping and rounding of set values, the
// property operations, the package handle and image inputs.

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "Tests/Runtime/Graphics/Procedural/SubstanceSystemFixture.h"

namespace
{
// Checks how values set on a procedural material's inputs are rounded, clamped and looked up, and
// how image requests are filled or refused. The clamp table calls the static clamp directly, with
// no material; the other tests build a generated material through the system fixture and add or
// change inputs on it. Those that need an engine handle first step frames so that the material
// gets linked. The image tests compare the request with the material's slot, since a filled
// request points into memory the slot owns.
struct ClampCase
{
  const char* what;
  int32_t type;
  int32_t internalType;
  uint32_t flags;
  float minimum;
  float maximum;
  std::vector<int32_t> items;
  float in;
  float expected;
};

TEST(ProceduralMaterialClamp, RoundsSaturatesAndClampsByInputKind)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Limits of 0 and 0 do nothing in the first rows because the clamp flag is off. The rounding
  // fits adding a half and truncating: 2.5 gives 3, while -0.7 gives -0.2 and then 0, not -1. The
  // float nearest to 2147483647 is 2147483648, so the literal already holds the rounded value and
  // an exact comparison works. With the flag on, integer limits 1.9 and 5.9 count as 1 and 5, so 8
  // becomes 5.
  const ClampCase cases[] = {
    {"integer rounds half up", 1, 4, 0, 0, 0, {}, 2.5f, 3.0f},
    {"integer below zero truncates toward zero", 1, 4, 0, 0, 0, {}, -0.7f, 0.0f},
    {"integer saturates high", 1, 4, 0, 0, 0, {}, 1e20f, 2147483647.0f},
    {"integer saturates low", 1, 8, 0, 0, 0, {}, -1e20f, -2147483648.0f},
    {"integer NaN reads 0", 1, 4, 0, 0, 0, {}, nan, 0.0f},
    {"float unchanged without clamping", 1, 0, 0, 0, 1, {}, 7.25f, 7.25f},
    {"float clamped to minimum", 1, 0, SubstanceInput::kFlagClamp, 1, 2, {}, 0.5f, 1.0f},
    {"float clamped to maximum", 1, 1, SubstanceInput::kFlagClamp, 1, 2, {}, 9.0f, 2.0f},
    {"integer clamped to truncated limits", 1, 4, SubstanceInput::kFlagClamp, 1.9f, 5.9f, {}, 8.0f, 5.0f},
    {"enum value that matches an item stays", SubstanceInput::kTypeEnum, 4, 0, 0, 0, {3, 7}, 7.0f, 7.0f},
    {"enum value that matches no item becomes the first", SubstanceInput::kTypeEnum, 4, 0, 0, 0, {3, 7}, 5.0f, 3.0f},
  };
  for (const ClampCase& c : cases)
  {
    SubstanceInput input;
    input.type = c.type;
    input.internalType = c.internalType;
    input.flags = c.flags;
    input.minimum = c.minimum;
    input.maximum = c.maximum;
    for (int32_t item : c.items)
      input.enumValues.push_back({item, "item"});
    // The clamp works in place on four components; each case looks only at the first.
    float value[4] = {c.in, 0.0f, 0.0f, 0.0f};
    ProceduralMaterial::ClampInputValue(input, value);
    EXPECT_EQ(c.expected, value[0]) << c.what;
  }
}

class ProceduralMaterialInputTest : public SubstanceSystemTest
{
protected:
  // A material in the link queue: values set on it apply at once.
  ProceduralMaterial* Waiting()
  {
    ProceduralMaterial* material = MakeGeneratedMaterial();
    // The item values 3 and 7 differ from their indices 0 and 1, so a mix-up of value and index
    // shows in the tests.
    SubstanceInput choice = Input("choice", 4, 3, 4, {}, 3.0f);
    choice.type = SubstanceInput::kTypeEnum;
    choice.enumValues = {{3, "three"}, {7, "seven"}};
    material->GetInputs().push_back(choice);
    return material;
  }
};

TEST_F(ProceduralMaterialInputTest, EnumSettersTakeItemsByIndexAndIgnoreAnIndexPastTheLast)
{
  ProceduralMaterial* material = Waiting();
  material->SetProceduralEnum("choice", 1);
  EXPECT_EQ(1, material->GetProceduralEnum("choice"));
  // 2 equals the item count and is the first index out of range; neither it nor -1 may disturb the
  // earlier choice.
  material->SetProceduralEnum("choice", 2);
  material->SetProceduralEnum("choice", -1);
  EXPECT_EQ(1, material->GetProceduralEnum("choice"));
  // The float setter takes an item's value, not its index. 5 is neither 3 nor 7, so the value
  // falls back to 3, which is index 0.
  material->SetProceduralFloat("choice", 5.0f);  // no such item
  EXPECT_EQ(0, material->GetProceduralEnum("choice"));
  EXPECT_EQ(-1, material->GetProceduralEnum("missing"));
}

TEST_F(ProceduralMaterialInputTest, CacheSizeMapsToProcessingLevelsOnceLinked)
{
  ProceduralMaterial* material = MakeGeneratedMaterial();
  // Before linking the getter answers 4; the levels below need the handle record that the two
  // frames bring.
  EXPECT_EQ(4, material->GetCacheSize());
  Frame();
  Frame();
  ASSERT_NE(nullptr, material->GetHandleRecord());
  // Pairs of the size set and the level read back, which are not the same scale: 0 reads as 1, 2
  // and 3 both read as 3, and 9, outside the known sizes, reads as 0.
  const std::pair<int32_t, int32_t> levels[] = {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {9, 0}};
  for (auto [size, level] : levels)
  {
    material->SetCacheSize(size);
    EXPECT_EQ(level, material->GetCacheSize()) << size;
  }
}

TEST_F(ProceduralMaterialInputTest, SettingABakedSeedReleasesTheHandleAndTheNextGenerationLinksAgain)
{
  ProceduralMaterial* material = MakeGeneratedMaterial();
  material->SetFlags(material->GetFlags() | ProceduralMaterial::kFlagFromStoredOutputs);
  Frame();
  Frame();
  Frame();
  ASSERT_NE(nullptr, material->GetEngineHandle());
  material->SetProceduralFloat("$randomseed", 9.0f);
  material->RebuildTextures();
  m_System->ThreadUpdate();  // the queued value releases the handle; the job links again
  // A handle that is not null would also be there had nothing been released, so the cleared flag
  // is what shows that the new seed took effect.
  EXPECT_EQ(0u, material->GetFlags() & ProceduralMaterial::kFlagFromStoredOutputs);
  EXPECT_NE(nullptr, material->GetEngineHandle());
  EXPECT_FLOAT_EQ(9.0f, material->GetProceduralFloat("$randomseed"));
}

class ProceduralImageInputTest : public SubstanceSystemTest
{
protected:
  ProceduralMaterial* WithImageInput()
  {
    ProceduralMaterial* material = MakeGeneratedMaterial();
    // The 7 is the index that SetImageInput looks up; 8 is left unused so that a test can ask for
    // an input that does not exist.
    material->GetInputs().push_back(Input("picture", kSubstanceInputImage, 7, 9, {}, 0.0f));
    EXPECT_TRUE(material->PrepareInputs());
    return material;
  }
  static SubstanceTextureInput Request(uint32_t width, uint32_t height, uint8_t code)
  {
    // Zeroing leaves the texture buffer null, which is how a refused request is told from a filled
    // one.
    SubstanceTextureInput request = {};
    request.requestedWidth = width;
    request.requestedHeight = height;
    request.requestedFormat = code;
    return request;
  }
};

TEST_F(ProceduralImageInputTest, SixteenBitRequestsGetWidenedBuffersAndAnEmptySlotIsOpaqueWhite)
{
  ProceduralMaterial* material = WithImageInput();
  // Sizes for 4 x 4 pixels at two bytes a channel: 16 x 3 x 2 = 96 and 16 x 4 x 2 = 128.
  const std::pair<uint8_t, size_t> wide[] = {{kSubstancePixelRGB16, 96}, {kSubstancePixelRGBA16, 128}};
  for (auto [code, bytes] : wide)
  {
    SubstanceTextureInput request = Request(4, 4, code);
    material->SetImageInput(7, &request);
    const SubstanceImageSlot& slot = material->GetImageSlots()[0];
    EXPECT_EQ(bytes, slot.wide.size() * sizeof(uint16_t)) << int(code);
    // The request borrows the slot's storage, so its pointer holds only as long as the slot's
    // vector is not resized.
    EXPECT_EQ(slot.wide.data(), request.texture.buffer);
    EXPECT_EQ(65535, slot.wide.front());
    EXPECT_EQ(4, request.texture.level0Width);
  }
  SubstanceTextureInput plain = Request(2, 2, kSubstancePixelRGBA);
  material->SetImageInput(7, &plain);
  const uint8_t* pixels = static_cast<const uint8_t*>(plain.texture.buffer);
  ASSERT_NE(nullptr, pixels);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(255, pixels[i]);
}

TEST_F(ProceduralImageInputTest, RefusedRequestsAllocateNothingAndSayWhy)
{
  ProceduralMaterial* material = WithImageInput();
  const struct
  {
    uint32_t index;
    SubstanceTextureInput request;
    const char* message;
  } cases[] = {
    {7, Request(100000, 100000, kSubstancePixelRGBA16), "Failed to push Substance texture input : unexpected error"},
    {7, Request(0, 4, kSubstancePixelRGBA), "Failed to push Substance texture input : unexpected error"},
    {7, Request(4, 4, 99), "Failed to push Substance texture input : unsupported format"},
    {8, Request(4, 4, kSubstancePixelRGBA), "Failed to push Substance texture input"},
  };
  // Each case is copied because SetImageInput writes to the request and the table is const.
  for (auto c : cases)
  {
    LogCapture log;
    material->SetImageInput(c.index, &c.request);
    const std::vector<std::string> messages = log.Take();
    ASSERT_EQ(1u, messages.size()) << c.message;
    EXPECT_NE(std::string::npos, messages[0].find(c.message));
    EXPECT_EQ(nullptr, material->GetImageSlots()[0].image);
    EXPECT_EQ(nullptr, c.request.texture.buffer);
  }
}
}  // namespace
