// The light as data (stored form pinned by bytes, version-2 data without a
// cookie size), its clamps and cookie rules, what Precalc derives (texture,
// keyword, colour, cone terms), the texture matrices, the device records,
// and the scene's main light.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Camera/StoredFormExpectations.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"
#include "Tests/Support/TestTexture.h"

namespace
{
// Exercises Light through its setters, its stored bytes and the values it derives for shaders and
// the device. The fixture installs a recording device and built-in textures, and keeps render
// settings in their slot, whose LightManager lists the enabled lights and ranks the main one.
// Lights made by NewLight belong to the test scene, while lights and textures made on their own go
// into m_Objects. Tests then change a light and read back its keyword, texture, matrix, colour or
// device record. Device, keywords, colour space and manager slots are global, so whatever a test
// changes there has to be put back.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class LightTest : public testing::Test
{
protected:
  // The device has to be current before the built-in textures are created. Destroying first clears
  // any that an earlier suite left behind.
  void SetUp() override
  {
    // Lights bind their textures under the rendering property names, which
    // the player sets up at start-up; a suite run alone must do the same.
    InitRenderingPropertyNames();
    SetGfxDevice(&m_Device);
    DestroyBuiltinTextures();
    CreateBuiltinTextures();
  }
  // The scene and its lights go first, while the textures they refer to are alive. The built-in
  // textures go before the device is taken away, because they were created with that device
  // current.
  void TearDown() override
  {
    m_Scene.reset();
    for (Object* object : m_Objects)
      DeleteObject(object);
    // The colour space is global, and one test switches it to 1.
    SetActiveColorSpace(0);
    DestroyBuiltinTextures();
    SetGfxDevice(nullptr);
  }
  // The type is set after the component has joined, so each light starts as a point light and
  // changes over. The scene owns the result, and callers must not delete it.
  Light& NewLight(int32_t type, const Vector3f& position = Vector3f::zero)
  {
    GameObject& gameObject = m_Scene->AddGameObject("Light", position);
    Light& light = *static_cast<Light*>(AddComponent(gameObject, Light::kClassID, nullptr, nullptr));
    light.SetType(type);
    return light;
  }
  // A texture of the test: a square or oblong 2D picture, or a cube map.
  Texture* NewTexture(int32_t width, int32_t height)
  {
    auto* texture = new TestTexture(0, kTexDim2D, width, height);
    // Cookies are looked up by instance ID, so a texture built with plain new needs one before a
    // light can refer to it.
    AssignInstanceId(texture);
    m_Objects.push_back(texture);
    return texture;
  }
  Texture* NewCubemap()
  {
    Object* cube = CreateObjectOfClass(Cubemap::kClassID, 0, kMemTexture, kCreateObjectDefault);
    m_Objects.push_back(cube);
    return static_cast<Texture*>(cube);
  }

  RecordingGfxDevice m_Device{RecordingDeviceProfile::kGLLike};
  ScopedManager<RenderSettings> m_Settings{kRenderSettingsSlot};
  // Held by pointer so that TearDown can destroy the scene ahead of the other members.
  std::unique_ptr<RenderTestScene> m_Scene = std::make_unique<RenderTestScene>();
  // Objects the scene doesn't own. TearDown deletes each of them, so an object must be added once
  // and not deleted by the test.
  std::vector<Object*> m_Objects;
};

// Data of version 2: no cookie size.
struct StoredLightV2
{
  uint8_t m_Enabled = 1;
  int32_t m_Type = kLightSpot;
  float m_Range = 12;
  float m_SpotAngle = 45;
  // Carries the name of the real class, so the data passes for a stored Light.
  static const char* GetClassStringStatic() { return "Light"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    // Stands in for the field of the Behaviour base, which precedes the light's own fields and is
    // padded before them.
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    transfer.Align();
    transfer.DeclareVersion(2);
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_Range, "m_Range");
    transfer.Transfer(m_SpotAngle, "m_SpotAngle");
  }
};

// Keeps the w of the product, which the cone test needs for its own division.
Vector4f Transform4(const Matrix4x4f& m, const Vector4f& v)
{
  Vector4f out;
  for (int row = 0; row < 4; ++row)
    out[row] = m.Get(row, 0) * v[0] + m.Get(row, 1) * v[1] + m.Get(row, 2) * v[2] + m.Get(row, 3) * v[3];
  return out;
}

bool HasKeyword(int32_t index)
{
  return (GetEnabledShaderKeywords() & ShaderKeywordBit(index)) != 0;
}
}

// Behaviour's m_Enabled and padding, then the field table in order; the
// shadow record as two ints and four floats; references as (id, 0).
TEST_F(LightTest, TheStoredFormIsTheFieldTable)
{
  // This light has no game object, so the transfers below skip the owner link, and m_Objects takes
  // care of deleting it.
  Light& light = *static_cast<Light*>(CreateObjectOfClass(Light::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  m_Objects.push_back(&light);
  // Gives the fields that no setter below touches their defaults, such as the shadow resolution
  // stored as -1.
  light.Reset();
  light.SetType(kLightSpot);
  light.SetColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
  light.SetIntensity(2);
  light.SetRange(20);
  light.SetSpotAngle(40);
  light.SetCookieSize(6);
  light.SetShadows(kShadowsSoft);
  light.SetShadowStrength(0.5f);
  light.SetShadowBias(0.1f);
  light.SetShadowSoftness(2);
  light.SetShadowSoftnessFade(3);
  // The number needs no live object behind it, since only the reference is stored. The same holds
  // for the flare.
  light.SetCookie(PPtr<Texture>::FromInstanceID(1234));
  light.SetDrawHalo(true);
  light.SetFlare(PPtr<Flare>::FromInstanceID(5678));
  light.SetRenderMode(kLightRenderModeImportant);
  // Bit 31 together with the low four bits shows that the mask keeps its full 32 bits.
  light.SetCullingMask(0x8000000Fu);
  light.SetLightmappingMode(kLightmappingBakedOnly);

  ByteBuilder expected;
  expected.U8(1).Zeros(3);
  expected.I32(0);
  expected.F32(0.25f).F32(0.5f).F32(0.75f).F32(1);
  expected.F32(2).F32(20).F32(40).F32(6);
  // Shadow type, resolution, strength, bias, softness and softness fade, in that order.
  expected.I32(2).I32(-1).F32(0.5f).F32(0.1f).F32(2).F32(3);
  expected.I32(1234).I32(0);
  // The halo flag, a second flag that this test leaves off, and two bytes of padding up to the
  // next four-byte field.
  expected.U8(1).U8(0).Zeros(2);
  expected.I32(5678).I32(0);
  expected.I32(1);
  expected.U32(0x8000000Fu);
  expected.I32(2);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(light, kTransferSkipOwnerLink));

  Light& read = *static_cast<Light*>(CreateObjectOfClass(Light::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  m_Objects.push_back(&read);
  // Reads the hand-built bytes, not the written ones, so an error made alike in writing and
  // reading can't cancel out.
  ReadStream<StreamReadTransfer>(expected.Data(), read, kTransferSkipOwnerLink);
  EXPECT_EQ(kLightSpot, read.GetType());
  EXPECT_FLOAT_EQ(6.0f, read.GetCookieSize());
  EXPECT_FLOAT_EQ(3.0f, read.GetShadowSettings().m_SoftnessFade);
  EXPECT_EQ(5678, read.GetFlareID());
  EXPECT_EQ(0x8000000Fu, read.GetCullingMask());

  const TypeTree tree = GenerateTree(light, kTransferSkipOwnerLink);
  EXPECT_EQ(3, tree.version);
  ExpectTypeNames(tree, {{"m_Type", "int"}, {"m_Color", "ColorRGBA"}, {"m_CookieSize", "float"},
                         {"m_Shadows", "ShadowSettings"}, {"m_Shadows.m_Resolution", "int"}, {"m_Cookie", "PPtr<Texture>"},
                         {"m_DrawHalo", "bool"}, {"m_Flare", "PPtr<Flare>"}, {"m_CullingMask", "BitField"},
                         {"m_Lightmapping", "int"}});
  EXPECT_EQ(0x800u, FindTypeTreeNodeByPath(tree, "m_SpotAngle")->metaFlags & 0x800u);
  EXPECT_EQ(0u, FindTypeTreeNodeByPath(tree, "m_Intensity")->metaFlags & 0x800u);
}

TEST_F(LightTest, VersionTwoDataTakesTwiceTheSpotAngleAsCookieSize)
{
  StoredLightV2 stored;
  Light& light = NewLight(kLightSpot);
  SafeReadAs(stored, light, false, 4096, kTransferSkipOwnerLink);
  EXPECT_FLOAT_EQ(45.0f, light.GetSpotAngle());
  // The data has no cookie size, so it is derived from the angle that was read: 2 x 45 = 90.
  EXPECT_FLOAT_EQ(90.0f, light.GetCookieSize());
}

// A new light is a white point light lit through the attenuation texture.
TEST_F(LightTest, ANewLightIsAWhitePointLightWithThePointKeyword)
{
  // Built without NewLight, whose SetType call would hide the component's own default type.
  GameObject& gameObject = m_Scene->AddGameObject("Light");
  Light& light = *static_cast<Light*>(AddComponent(gameObject, Light::kClassID, nullptr, nullptr));
  EXPECT_EQ(kLightPoint, light.GetType());
  EXPECT_FLOAT_EQ(10.0f, light.GetRange());
  EXPECT_FLOAT_EQ(1.0f, light.GetIntensity());
  EXPECT_FLOAT_EQ(1.0f, light.GetColor().g);
  EXPECT_EQ(0xFFFFFFFFu, light.GetCullingMask());
  EXPECT_EQ(kLightKeywordPoint, light.GetKeywordMode());
  ASSERT_NE(nullptr, GetBuiltinAttenuationTexture());
  EXPECT_EQ(GetBuiltinAttenuationTexture()->GetInstanceID(), light.GetLightTextureID());
  // The two handles use different values for none: 0 for the halo and -1 for the flare.
  EXPECT_EQ(0, light.GetHaloHandle());
  EXPECT_EQ(-1, light.GetFlareHandle());

  const int32_t other = ShaderKeywordFromName("SHADOWS_SOFT");
  // Several light keywords and one unrelated keyword are on beforehand, so the call has to clear
  // the rest of its own group as well as set one.
  SetEnabledShaderKeywords(ShaderKeywordBit(0) | ShaderKeywordBit(1) | ShaderKeywordBit(4) | ShaderKeywordBit(other));
  light.EnableLightKeyword();
  EXPECT_EQ(kLightKeywordPoint, ShaderKeywordFromName("POINT"));
  for (int32_t keyword = 0; keyword < kLightKeywordCount; ++keyword)
    EXPECT_EQ(keyword == kLightKeywordPoint, HasKeyword(keyword)) << keyword;
  EXPECT_TRUE(HasKeyword(other)) << "other keywords stay";
  // The keyword mask is global and would otherwise carry over into later tests.
  SetEnabledShaderKeywords(0);
}

TEST_F(LightTest, ASpotLightWithoutACookieBindsTheSoftBuiltInOneOverThePreviousLightsTexture)
{
  // No built-in resources file: the procedural soft cookie serves, with or
  // without render settings, and replaces what a point light bound before.
  const TextureID softCookie = GetBuiltinSpotCookieTexture()->GetTextureID();
  // Reads the global property sheet. A property that was never bound gives a default TextureID, so
  // the comparison fails cleanly instead of reading through null.
  auto boundLightTexture = [] {
    const GlazeKit::TexEnv* bound = GlazeKit::GetGlobalProperties().FindTexEnv(FastPropertyName("_LightTexture0"));
    return bound != nullptr ? bound->GetTextureID() : TextureID();
  };
  for (const bool withSettings : {true, false})
  {
    SCOPED_TRACE(withSettings);
    // An empty slot stands for a level without render settings. It is set before the lights are
    // made, so they also join without a manager.
    SetManagerInSlot(kRenderSettingsSlot, withSettings ? m_Settings.Get() : nullptr);
    Light& point = NewLight(kLightPoint);
    Light& spot = NewLight(kLightSpot);
    point.SetShaderProperties(1.0f);
    // Confirms the starting point: if the spot light bound nothing, this texture would still be
    // there and the check after it would fail.
    ASSERT_EQ(GetBuiltinAttenuationTexture()->GetTextureID(), boundLightTexture());
    spot.SetShaderProperties(1.0f);
    EXPECT_EQ(softCookie, boundLightTexture());
    // Both lights leave before the next pass changes the slot, so they go under the same settings
    // they joined with.
    point.SetEnabled(false);
    spot.SetEnabled(false);
  }
  // Restores the slot after the pass that emptied it.
  SetManagerInSlot(kRenderSettingsSlot, m_Settings.Get());
}

TEST_F(LightTest, SettersClampIntensityRangeAndSpotAngle)
{
  Light& light = NewLight(kLightSpot);
  struct Case
  {
    void (Light::*set)(float);
    float (Light::*get)() const;
    float value, stored;
  };
  // The rows show intensity held to 0 to 8, range to 0 and up, and spot angle to 1 to 179 degrees.
  // NaN ends at the lower bound of each.
  const Case cases[] = {{&Light::SetIntensity, &Light::GetIntensity, 9, 8},
                        {&Light::SetIntensity, &Light::GetIntensity, -1, 0},
                        {&Light::SetIntensity, &Light::GetIntensity, 3.5f, 3.5f},
                        {&Light::SetRange, &Light::GetRange, -5, 0},
                        {&Light::SetSpotAngle, &Light::GetSpotAngle, 200, 179},
                        {&Light::SetSpotAngle, &Light::GetSpotAngle, 0.5f, 1},
                        {&Light::SetSpotAngle, &Light::GetSpotAngle, 60, 60},
                        // NaN passes every comparison-based clamp.
                        {&Light::SetIntensity, &Light::GetIntensity, kNaN, 0},
                        {&Light::SetRange, &Light::GetRange, kNaN, 0},
                        {&Light::SetSpotAngle, &Light::GetSpotAngle, kNaN, 1}};
  for (const Case& c : cases)
  {
    (light.*c.set)(c.value);
    // NaN equals nothing, itself included, so one that slipped through a setter would fail here.
    EXPECT_FLOAT_EQ(c.stored, (light.*c.get)()) << c.value;
  }
}

TEST_F(LightTest, OnlyLightsWithRangeAndConeAreRenderable)
{
  struct Case
  {
    int32_t type;
    float range;
    bool renderable;
  };
  // A range of -5 is clamped to 0, which leaves a point light with no reach. A point light needs
  // just a positive range, a spot light is refused at 0.0005 but accepted at 0.01, and a
  // directional light ignores range.
  const Case cases[] = {{kLightPoint, -5, false}, {kLightPoint, 1e-6f, true}, {kLightSpot, 0.0005f, false},
                        {kLightSpot, 0.01f, true}, {kLightDirectional, 0, true}};
  for (const Case& c : cases)
  {
    Light& light = NewLight(c.type);
    light.SetRange(c.range);
    EXPECT_EQ(c.renderable, light.IsRenderable()) << c.type << " " << c.range;
  }
}

// A point light keeps only cube maps, other lights drop them; a spot cookie
// must be square. A reference to nothing live counts as no cookie.
TEST_F(LightTest, CookiesOfTheWrongKindAreDroppedAndOblongSpotCookiesRefused)
{
  Texture* flat = NewTexture(64, 64);
  Texture* oblong = NewTexture(256, 128);
  Texture* cube = NewCubemap();

  Light& point = NewLight(kLightPoint);
  point.SetCookie(flat);
  // Checks the reference itself, because GetCookie also returns null for a reference whose object
  // is gone, as the last case shows.
  EXPECT_TRUE(point.GetCookieRef().IsNull());
  point.SetCookie(cube);
  EXPECT_EQ(cube, point.GetCookie());
  // An accepted cookie changes both the keyword and the texture without a separate Precalc call
  // here.
  EXPECT_EQ(kLightKeywordPointCookie, point.GetKeywordMode());
  EXPECT_EQ(cube->GetInstanceID(), point.GetLightTextureID());

  Light& spot = NewLight(kLightSpot);
  spot.SetCookie(cube);
  EXPECT_TRUE(spot.GetCookieRef().IsNull());
  spot.SetCookie(flat);
  EXPECT_EQ(flat, spot.GetCookie());
  EXPECT_EQ(flat->GetInstanceID(), spot.GetLightTextureID());

  LogCapture log;
  // The spot light still holds the square cookie at this point, so a refusal has to empty the
  // reference and not fall back to the previous one.
  spot.SetCookie(oblong);
  EXPECT_TRUE(spot.GetCookieRef().IsNull());
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Spotlight cookies must be square (width and height must be equal)"));

  Light& missing = NewLight(kLightPoint);
  // With no object to inspect, the light behaves as if it had no cookie and uses the attenuation
  // texture.
  missing.SetCookie(PPtr<Texture>::FromInstanceID(987654));
  EXPECT_EQ(nullptr, missing.GetCookie());
  EXPECT_EQ(kLightKeywordPoint, missing.GetKeywordMode());
  EXPECT_EQ(GetBuiltinAttenuationTexture()->GetInstanceID(), missing.GetLightTextureID());
}

// Texture space of each mode, from light space (W = identity).
TEST_F(LightTest, TextureMatricesMapTheLightsReachOntoItsTexture)
{
  Light& directional = NewLight(kLightDirectional);
  EXPECT_EQ(0, directional.GetLightTextureID());
  EXPECT_EQ(kLightKeywordDirectional, directional.GetKeywordMode());
  directional.SetCookie(NewTexture(32, 32));
  directional.SetCookieSize(10);
  directional.Precalc();
  EXPECT_EQ(kLightKeywordDirectionalCookie, directional.GetKeywordMode());
  Matrix4x4f out;
  directional.ComputeTextureMatrix(Matrix4x4f::identity, out);
  // A cookie of size 10 spans -5 to 5 around the light's axis, so x = 5 maps to 5 / 10 + 0.5 = 1
  // and y = 0 to the middle, 0.5.
  EXPECT_FLOAT_EQ(1.0f, out.MultiplyPoint3(Vector3f(5, 0, 0)).x);
  EXPECT_FLOAT_EQ(0.5f, out.MultiplyPoint3(Vector3f(5, 0, 0)).y);

  Light& point = NewLight(kLightPoint);
  point.SetRange(4);
  point.ComputeTextureMatrix(Matrix4x4f::identity, out);
  // A point light's matrix scales by 1 / range without an offset: 4 / 4 = 1 at the edge of its
  // reach.
  EXPECT_FLOAT_EQ(1.0f, out.MultiplyPoint3(Vector3f(0, 4, 0)).y);

  // The rim of the cone lands at x / w = 0.5 at every depth.
  Light& spot = NewLight(kLightSpot);
  spot.SetRange(10);
  spot.SetSpotAngle(60);
  spot.ComputeTextureMatrix(Matrix4x4f::identity, out);
  for (float z : {2.0f, 7.0f})
  {
    // Half of 60 degrees is pi / 6, whose tangent is about 0.577. The rim is at x = 1.155 for z =
    // 2 and at 4.041 for z = 7, and dividing by w has to cancel the depth.
    const Vector4f rim = Transform4(out, Vector4f(z * std::tan(std::numbers::pi_v<float> / 6), 0, z, 1));
    EXPECT_NEAR(0.5f, rim.x / rim.w, 1e-6f) << z;
  }

  // No texture mode leaves the output alone; degenerate sizes stay finite.
  Matrix4x4f untouched = Matrix4x4f::identity;
  // A marker in the translation column, where an overwritten matrix would lose it.
  untouched.Get(0, 3) = 42;
  // Despite the variable's name this is a directional light without a cookie, which is the mode
  // that has no texture.
  Light& area = NewLight(kLightDirectional);
  area.ComputeTextureMatrix(Matrix4x4f::identity, untouched);
  EXPECT_EQ(42.0f, untouched.Get(0, 3));
  directional.SetCookieSize(0);
  directional.ComputeTextureMatrix(Matrix4x4f::identity, out);
  point.SetRange(0);
  // The matrix that had to stay untouched above now serves as the output for a range of 0. A plain
  // division by either zero size would put infinities or NaN into the results.
  point.ComputeTextureMatrix(Matrix4x4f::identity, untouched);
  for (int i = 0; i < 16; ++i)
    EXPECT_TRUE(std::isfinite(out.m_Data[i]) && std::isfinite(untouched.m_Data[i])) << i;
}

TEST_F(LightTest, TheFinalColourIsInTheActiveColourSpaceTimesIntensity)
{
  SetActiveColorSpace(1);
  Light& light = NewLight(kLightPoint);
  light.SetColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
  light.SetIntensity(2);
  // In space 1 the 0.5 is converted to about 0.214 and then doubled by the intensity. Alpha is not
  // converted: 0.5 x 2 = 1.
  EXPECT_NEAR(0.428f, light.GetEffectiveColor().r, 1e-3f);
  EXPECT_NEAR(0.428f, light.GetEffectiveColor().b, 1e-3f);
  EXPECT_FLOAT_EQ(1.0f, light.GetEffectiveColor().a);

  SetActiveColorSpace(0);
  // The effective colour is a derived value, so it is worked out again after the global space
  // changes. Without conversion it is 0.5 x 2 = 1.
  light.Precalc();
  EXPECT_FLOAT_EQ(1.0f, light.GetEffectiveColor().g);
}

// Each type's fixed-function record; a range of 0 gives no infinite term and
// a type outside 0-3 is refused with the position left alone.
TEST_F(LightTest, DeviceRecordsFollowTheTypeAndStayFinite)
{
  struct Case
  {
    int32_t type;
    float range;
    Vector4f position, spotDirection;
    float spotAngle, quadAtten;
  };
  // A w of 1 marks a position and a w of 0 a direction. The directional row therefore expects the
  // forward vector in the position field.
  const Vector4f at(1, 2, 3, 1);
  const Vector4f forward(0, 0, 1, 0);
  // Records that are not spot lights carry this fixed direction along with a spot angle of -1.
  const Vector4f noSpot(1, 0, 0, 0);
  const Case cases[] = {{kLightSpot, 10, at, forward, 30, 0.25f},
                        {kLightDirectional, 10, forward, noSpot, -1, 0},
                        {kLightPoint, 10, at, noSpot, -1, 0.25f},
                        {kLightPoint, 0, at, noSpot, -1, 0}};
  for (const Case& c : cases)
  {
    // The light is placed but not turned, so its forward direction is plain +Z.
    Light& light = NewLight(c.type, Vector3f(1, 2, 3));
    light.SetRange(c.range);
    light.SetIntensity(0.5f);
    GfxVertexLight record;
    light.BuildDeviceLight(record);
    for (int i = 0; i < 4; ++i)
    {
      EXPECT_FLOAT_EQ(c.position[i], record.position[i]) << c.type << " position " << i;
      EXPECT_FLOAT_EQ(c.spotDirection[i], record.spotDirection[i]) << c.type << " direction " << i;
    }
    EXPECT_FLOAT_EQ(c.spotAngle, record.spotAngle) << c.type;
    EXPECT_FLOAT_EQ(c.quadAtten, record.quadAtten) << c.type;
    EXPECT_FLOAT_EQ(c.range, record.range);
    // The default white times the intensity of 0.5.
    EXPECT_FLOAT_EQ(0.5f, record.color.x);
    EXPECT_EQ(c.type, record.type);
  }

  // Ranges whose square is 0 or whose term overflows reach nothing.
  for (float range : {0.0f, 1e-40f, 1e-20f})
  {
    Light& tiny = NewLight(kLightPoint);
    tiny.SetRange(range);
    GfxVertexLight tinyRecord;
    tiny.BuildDeviceLight(tinyRecord);
    EXPECT_EQ(0.0f, tinyRecord.quadAtten) << range;
    // At distance 0 an infinite term would be multiplied by zero and give NaN.
    EXPECT_EQ(0.0f, tiny.ApproximateAttenuation(0)) << range;
    EXPECT_EQ(0.0f, tiny.ApproximateAttenuation(4)) << range;
  }

  Light& odd = NewLight(kLightPoint);
  // SetType stores the value as it is, so BuildDeviceLight has to cope with it. The type is still
  // written to the record, but the position keeps its marker of 9.
  odd.SetType(7);
  GfxVertexLight record;
  record.position = Vector4f(9, 9, 9, 9);
  LogCapture log;
  odd.BuildDeviceLight(record);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Unsupported light type"));
  EXPECT_FLOAT_EQ(9.0f, record.position.x);
  EXPECT_EQ(7, record.type);
}

TEST_F(LightTest, TheRecordIsBuiltOnceUntilTheLightChanges)
{
  Light& light = NewLight(kLightPoint, Vector3f(4, 0, 0));
  // Drops the calls recorded while the light was set up, so the count below covers just this one
  // application.
  m_Device.TakeCalls();
  light.ApplyToDeviceLightSlot(2);
  EXPECT_TRUE(light.IsDeviceLightValid());
  EXPECT_FLOAT_EQ(4.0f, light.GetDeviceLight().position.x);
  EXPECT_EQ(1u, m_Device.CountCalls("SetLight"));
  // A setter only marks the record as out of date. The next application rebuilds it, and white
  // times 2 gives the 2 checked below.
  light.SetIntensity(2);
  EXPECT_FALSE(light.IsDeviceLightValid());
  light.ApplyToDeviceLightSlot(2);
  EXPECT_FLOAT_EQ(2.0f, light.GetDeviceLight().color.x);

  // The argument scales the colour on top of the intensity: 1 x 2 x 0.5 = 1, with w treated the
  // same way.
  light.SetShaderProperties(0.5f);
  const Vector4f colour = *m_Device.GetBuiltinParamValues().GetVectorParam(kShaderVecLightColor0);
  EXPECT_FLOAT_EQ(1.0f, colour.x);
  EXPECT_FLOAT_EQ(1.0f, colour.w);
}

// Lightmapping counts only once baked; area lights are always baked only.
TEST_F(LightTest, EffectiveLightmappingNeedsTheBakedFlag)
{
  Light& light = NewLight(kLightPoint);
  light.SetLightmappingMode(kLightmappingBakedOnly);
  EXPECT_EQ(kLightmappingRealtimeOnly, light.GetEffectiveLightmapping());
  light.SetActuallyLightmapped(true);
  EXPECT_EQ(kLightmappingBakedOnly, light.GetEffectiveLightmapping());
  // Cleared again so that the baked-only result below can come from the area type alone.
  light.SetActuallyLightmapped(false);
  light.SetType(kLightArea);
  EXPECT_EQ(kLightmappingBakedOnly, light.GetEffectiveLightmapping());
}

// Equal directional lights: the first listed leads; disabling it hands over;
// a brighter one takes over at once; a shadowed grey light weighs 8.
TEST_F(LightTest, TheBrightestDirectionalLightIsTheMainLight)
{
  LightManager& manager = m_Settings->GetLightManager();
  Light& first = NewLight(kLightDirectional);
  Light& second = NewLight(kLightDirectional);
  // Intensity 8 beats both directional lights, yet a point light is listed without being a
  // candidate for the main light.
  NewLight(kLightPoint).SetIntensity(8);
  EXPECT_EQ(3u, manager.GetLights().size());
  EXPECT_EQ(&first, manager.GetMainLight());
  first.SetEnabled(false);
  EXPECT_EQ(&second, manager.GetMainLight());
  EXPECT_EQ(2u, manager.GetLights().size());
  // The light rejoins behind the second one. Both weigh the same, so the earlier entry keeps the
  // lead.
  first.SetEnabled(true);
  EXPECT_EQ(&second, manager.GetMainLight());
  second.SetIntensity(0.5f);
  EXPECT_EQ(&first, manager.GetMainLight()) << "the darker one gives way";
  second.SetIntensity(2);
  EXPECT_EQ(&second, manager.GetMainLight());

  first.SetColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
  first.SetIntensity(1);
  first.SetShadows(kShadowsHard);
  // Grey 0.5 at intensity 1 weighs 0.5, and shadows multiply that by 16, giving 8.
  EXPECT_FLOAT_EQ(8.0f, LightManager::MainLightImportance(first));
  first.SetShadows(kShadowsNone);
  EXPECT_FLOAT_EQ(0.5f, LightManager::MainLightImportance(first));
  first.SetRenderMode(kLightRenderModeNotImportant);
  EXPECT_EQ(0.0f, LightManager::MainLightImportance(first));
}

TEST_F(LightTest, ANotANumberFromDataOrAScriptNeverWinsTheMainLight)
{
  LightManager& manager = m_Settings->GetLightManager();
  Light& sun = NewLight(kLightDirectional);
  Light& scripted = NewLight(kLightDirectional);
  // The setter turns NaN into 0, so this light weighs nothing against the default sun.
  scripted.SetIntensity(kNaN);
  EXPECT_EQ(&sun, manager.GetMainLight());
  Light& tinted = NewLight(kLightDirectional);
  // The colour isn't clamped on the way in, so the ranking itself has to turn a NaN channel into
  // 0. A raw NaN would make comparisons false and could upset the choice.
  tinted.SetColor(ColorRGBAf(kNaN, 1, 1, 1));
  EXPECT_EQ(0.0f, LightManager::MainLightImportance(tinted)) << "a stored colour reaches the ranking too";
  EXPECT_EQ(&sun, manager.GetMainLight());

  // A stored directional light whose intensity, cookie size and shadow
  // settings are NaN: consistency zeroes or bounds each of them.
  ByteBuilder bytes;
  // The fields follow the same order as in TheStoredFormIsTheFieldTable, and a change to the
  // stored form has to be made in both places.
  bytes.U8(1).Zeros(3);
  bytes.I32(kLightDirectional);
  bytes.F32(1).F32(1).F32(1).F32(1);
  bytes.F32(kNaN).F32(10).F32(30).F32(kNaN);
  bytes.I32(1).I32(-1).F32(1).F32(kNaN).F32(kNaN).F32(kNaN);
  bytes.I32(0).I32(0);
  bytes.U8(0).U8(0).Zeros(2);
  bytes.I32(0).I32(0);
  bytes.I32(0);
  bytes.U32(0xFFFFFFFFu);
  bytes.I32(1);
  Light& stored = *static_cast<Light*>(CreateObjectOfClass(Light::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  m_Objects.push_back(&stored);
  ReadStream<StreamReadTransfer>(bytes.Data(), stored, kTransferSkipOwnerLink);
  // Reading fills the fields without going through the clamping setters, so the checks below rely
  // on this call.
  stored.CheckConsistency();
  EXPECT_EQ(0.0f, stored.GetIntensity());
  EXPECT_EQ(0.0f, LightManager::MainLightImportance(stored));
  const ShadowSettings& shadows = stored.GetShadowSettings();
  // These values only have to be numbers. The test doesn't fix which bound they end at.
  for (const float value : {shadows.m_Bias, shadows.m_Softness, shadows.m_SoftnessFade, stored.GetCookieSize()})
    EXPECT_FALSE(std::isnan(value));
}

// A light that joined while no settings were in their slot (one kept across
// a level change) joins the next level's settings when they load.
TEST_F(LightTest, LoadedSettingsAdoptLightsThatJoinedWithoutThem)
{
  // Emptied before the lights are made, so they are enabled with no manager to list them.
  SetManagerInSlot(kRenderSettingsSlot, nullptr);
  Light& kept = NewLight(kLightDirectional);
  // A disabled light must not be adopted, which is why one entry is expected below and not two.
  NewLight(kLightPoint).SetEnabled(false);
  SetManagerInSlot(kRenderSettingsSlot, m_Settings.Get());
  // Putting the settings back into the slot adopts nothing by itself. The lights are picked up in
  // PostLoad.
  EXPECT_FALSE(kept.IsListed());
  m_Settings->PostLoad(kPostLoadFromFile);
  ASSERT_EQ(1u, m_Settings->GetLightManager().GetLights().size());
  EXPECT_EQ(&kept, m_Settings->GetLightManager().GetMainLight());
}
