// The render settings as data (stored form pinned by bytes, the old ambient
// name), their clamps, the fog and ambient values they hand the device and
// the material passes, the fog factor, and the textures they publish.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Camera/StoredFormExpectations.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Gives each test its own device and settings object, and resets the global state that the
// settings write to: the fog mode in effect, the colour space and the built-in textures.
class RenderSettingsTest : public testing::Test
{
protected:
  // The built-in textures are made on this test's device and freed with it.
  void SetUp() override
  {
    InitRenderingPropertyNames();
    SetGfxDevice(&m_Device);
    // Drops textures that an earlier test may have left behind. It follows SetGfxDevice so that
    // the ones made later belong to this device.
    DestroyBuiltinTextures();
    RenderSettings::InitializeClass();
  }
  void TearDown() override
  {
    // Fog mode and colour space are global and would carry over into the next test, so both return
    // to 0. The textures are then freed while their device is still installed.
    SetFogModeInEffect(0);
    SetActiveColorSpace(0);
    DestroyBuiltinTextures();
    SetGfxDevice(nullptr);
  }
  // Reads the value the device currently holds, so a test sees what a setter passed on and not
  // what the settings object stored.
  Vector4f BuiltinVector(int32_t index) const { return *m_Device.GetBuiltinParamValues().GetVectorParam(index); }

  RecordingGfxDevice m_Device{RecordingDeviceProfile::kGLLike};
  ScopedManager<RenderSettings> m_Settings{kRenderSettingsSlot};
};

// The recording device prints six digits: values read back from its calls
// compare to that.
void ExpectVector(const Vector4f& expected, const Vector4f& actual, const char* what, float tolerance = 1e-6f)
{
  // Compares component by component, so a failure names the one that differs. Values parsed from
  // printed calls need a wider tolerance than the default.
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(expected[i], actual[i], tolerance) << what << " [" << i << "]";
}

Texture2D* NewTexture2D()
{
  return static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
}

// Looks in the global property sheet, where PostLoad publishes its textures. A name with no entry
// gives an empty id instead of a null dereference.
TextureID GlobalTextureID(FastPropertyName name)
{
  const GlazeKit::TexEnv* env = GlazeKit::GetGlobalProperties().FindTexEnv(name);
  return env != nullptr ? env->GetTextureID() : TextureID();
}
}

// The field table in order, each value distinct; references as (id, 0).
TEST_F(RenderSettingsTest, TheStoredFormIsTheFieldTable)
{
  RenderSettings& settings = *m_Settings;
  // No two neighbouring fields of the same type share a value, so swapping them in the stored
  // order would change the bytes.
  settings.SetUseFog(true);
  settings.SetFogColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
  settings.SetFogMode(1);
  settings.SetFogDensity(0.05f);
  settings.SetLinearFogStart(2);
  settings.SetLinearFogEnd(80);
  settings.SetAmbientLight(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
  settings.SetSkyboxMaterial(PPtr<Material>::FromInstanceID(77));
  settings.SetHaloStrength(0.75f);
  settings.SetFlareStrength(2);
  settings.SetHaloTexture(PPtr<Texture2D>::FromInstanceID(88));
  settings.SetSpotCookie(PPtr<Texture2D>::FromInstanceID(99));

  ByteBuilder expected;
  // The bool takes one byte and is padded to four, so the colour after it starts at offset 4. The
  // whole form is 84 bytes: 4 + 16 for the fog colour, 16 for mode, density, start and end, 16 for
  // the ambient light, 8 for the material, 8 for the two strengths and 16 for the two textures.
  expected.U8(1).Zeros(3);
  expected.F32(0.25f).F32(0.5f).F32(0.75f).F32(1);
  expected.I32(1).F32(0.05f).F32(2).F32(80);
  expected.F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f);
  expected.I32(77).I32(0);
  expected.F32(0.75f).F32(2);
  expected.I32(88).I32(0);
  expected.I32(99).I32(0);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(settings));

  // Given -1 instead of the render settings slot, which m_Settings already occupies.
  ScopedManager<RenderSettings> read{-1};
  // Reads the bytes built by hand, not the ones just written, so a mistake shared by writing and
  // reading cannot cancel out.
  ReadStream<StreamReadTransfer>(expected.Data(), *read);
  EXPECT_TRUE(read->GetUseFog());
  EXPECT_EQ(1, read->GetFogMode());
  EXPECT_FLOAT_EQ(0.3f, read->GetAmbientLight().b);
  EXPECT_EQ(77, read->GetSkyboxMaterialID());
  EXPECT_FLOAT_EQ(2.0f, read->GetFlareStrength());

  const TypeTree tree = GenerateTree(settings);
  ExpectTypeNames(tree, {{"m_Fog", "bool"}, {"m_FogColor", "ColorRGBA"}, {"m_FogMode", "int"}, {"m_LinearFogEnd", "float"},
                         {"m_AmbientLight", "ColorRGBA"}, {"m_SkyboxMaterial", "PPtr<Material>"}, {"m_FlareStrength", "float"},
                         {"m_HaloTexture", "PPtr<Texture2D>"}, {"m_SpotCookie", "PPtr<Texture2D>"}});
  // Masking leaves a single flag to compare, so the other flags of these fields may change without
  // failing the test.
  EXPECT_EQ(0x800u, FindTypeTreeNodeByPath(tree, "m_SkyboxMaterial")->metaFlags & 0x800u);
  EXPECT_EQ(0u, FindTypeTreeNodeByPath(tree, "m_HaloStrength")->metaFlags & 0x800u);
}

TEST_F(RenderSettingsTest, DataStoringTheOldAmbientNameFillsTheAmbientLight)
{
  m_Settings->SetAmbientLight(ColorRGBAf(0.6f, 0.5f, 0.4f, 1));
  TypeTree tree = GenerateTree(*m_Settings);
  // The lookup returns a const node, but the tree is a local copy, so it can be edited to describe
  // older data.
  TypeTree* ambient = const_cast<TypeTree*>(FindTypeTreeNodeByPath(tree, "m_AmbientLight"));
  ASSERT_NE(nullptr, ambient);
  ambient->fieldName = "m_Ambient";
  // The stream holds values without field names, so these bytes suit the renamed tree as they are;
  // only the tree tells the reader about the old name.
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*m_Settings);

  ScopedManager<RenderSettings> read{-1};
  ReadStoredBytes(bytes, *read, kSafe, tree);
  // Red is 0.6 and blue 0.4, so channels read in the wrong order would show.
  EXPECT_FLOAT_EQ(0.6f, read->GetAmbientLight().r);
  EXPECT_FLOAT_EQ(0.4f, read->GetAmbientLight().b);
}

TEST_F(RenderSettingsTest, ConsistencyClampsDensityAndHaloStrengthButNotFlareStrength)
{
  struct Case
  {
    float density, expectedDensity, halo, expectedHalo;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both values are held to 0..1: 2.5 becomes 1, -0.1 becomes 0 and 0.3 stays. NaN compares false
  // with everything and can slip through a plain clamp, so it has a row of its own and must end as
  // 0.
  const Case cases[] = {{2.5f, 1, 1.5f, 1}, {-0.1f, 0, -2, 0}, {0.3f, 0.3f, 0.25f, 0.25f}, {nan, 0, nan, 0}};
  for (const Case& c : cases)
  {
    m_Settings->SetFogDensity(c.density);
    m_Settings->SetHaloStrength(c.halo);
    // Set again in each round to a value outside 0..1, which CheckConsistency must leave alone.
    m_Settings->SetFlareStrength(5);
    m_Settings->CheckConsistency();
    EXPECT_FLOAT_EQ(c.expectedDensity, m_Settings->GetFogDensity()) << c.density;
    EXPECT_FLOAT_EQ(c.expectedHalo, m_Settings->GetHaloStrength()) << c.halo;
    EXPECT_FLOAT_EQ(5.0f, m_Settings->GetFlareStrength());
  }
}

TEST_F(RenderSettingsTest, TheFogModeInEffectFollowsTheFogSwitchAtOnce)
{
  m_Settings->SetFogMode(2);
  // The mode in effect combines two fields: it is the stored mode while fog is on and 0 while it
  // is off.
  m_Settings->SetUseFog(false);
  EXPECT_EQ(0, GetFogModeInEffect()) << "fog off hides the stored mode";
  // Changed while fog is off, so the new mode has to be remembered and appear when the switch is
  // turned on. The later change to 3 happens with fog on and must take effect from the mode setter
  // alone.
  m_Settings->SetFogMode(1);
  m_Settings->SetUseFog(true);
  EXPECT_EQ(1, GetFogModeInEffect()) << "no reload needed";
  m_Settings->SetFogMode(3);
  EXPECT_EQ(3, GetFogModeInEffect());

  m_Settings->SetLinearFogStart(5);
  m_Settings->SetLinearFogEnd(50);
  m_Settings->SetFogDensity(0.25f);
  // Each single number is repeated in all four components, and it reaches the device from the
  // setter, without a load or a pass in between.
  ExpectVector(Vector4f(5, 5, 5, 5), BuiltinVector(kShaderVecFogStart), "start");
  ExpectVector(Vector4f(50, 50, 50, 50), BuiltinVector(kShaderVecFogEnd), "end");
  ExpectVector(Vector4f(0.25f, 0.25f, 0.25f, 0.25f), BuiltinVector(kShaderVecFogDensity), "density");
}

TEST_F(RenderSettingsTest, TheFogFactorIgnoresTheModeAndIsZeroWithFogOff)
{
  struct Case
  {
    bool fog;
    int32_t mode;
    float density, distance, expected;
  };
  // The factor is 1 - exp(-(density × distance)²) for modes 1, 2 and 3 alike. A density of 0.01 at
  // distance 10 gives 0.1, squared 0.01; 0.1 at distance 20 gives 2, squared 4. The last row
  // repeats the first with fog off.
  const Case cases[] = {{true, 3, 0.01f, 10, 1 - std::exp(-0.01f)},
                        {true, 1, 0.01f, 10, 1 - std::exp(-0.01f)},
                        {true, 2, 0.1f, 20, 1 - std::exp(-4.0f)},
                        {false, 3, 0.01f, 10, 0}};
  for (const Case& c : cases)
  {
    m_Settings->SetUseFog(c.fog);
    m_Settings->SetFogMode(c.mode);
    m_Settings->SetFogDensity(c.density);
    EXPECT_FLOAT_EQ(c.expected, m_Settings->CalcFogFactor(c.distance)) << c.fog << " " << c.mode;
  }
  m_Settings->SetUseFog(true);
  m_Settings->SetFogDensity(0.01f);
  // Checks against a plain number, 1 - exp(-0.01) ≈ 0.00995, so the result does not rest only on
  // the expression used in the table.
  EXPECT_NEAR(0.00995f, m_Settings->CalcFogFactor(10), 1e-5f);
}

// Linear space linearises fog and ambient colour (alpha kept); the ambient
// is then halved in all four channels. Gamma space hands them on as stored.
TEST_F(RenderSettingsTest, FogColourAndAmbientFollowTheColourSpace)
{
  const ColorRGBAf colour(0.5f, 0.25f, 1, 0.8f);
  for (int32_t space : {0, 1})
  {
    // Must precede the setters: the fog colour is read back from the device right after being set,
    // already converted for the space in use.
    SetActiveColorSpace(space);
    m_Settings->SetFogColor(colour);
    m_Settings->SetAmbientLight(colour);
    const ColorRGBAf device = space == 1 ? GammaToLinearSpace(colour) : colour;
    ExpectVector(Vector4f(device.r, device.g, device.b, 0.8f), BuiltinVector(kShaderVecFogColor), "fog colour");
    // Clears what the setters recorded, so the one call expected below is the one SetupAmbient
    // makes.
    m_Device.TakeCalls();
    m_Settings->SetupAmbient();
    const std::vector<std::string> calls = m_Device.TakeCalls();
    ASSERT_EQ(1u, calls.size());
    float ambient[4];
    // sscanf returns how many numbers it read. Fewer than four means the text of the call has
    // another form, and the call is then printed.
    ASSERT_EQ(4, std::sscanf(calls[0].c_str(), "SetAmbient [%f %f %f %f]", &ambient[0], &ambient[1], &ambient[2], &ambient[3]))
      << calls[0];
    // In gamma space 0.5, 0.25, 1, 0.8 arrives as 0.25, 0.125, 0.5, 0.4. In linear space the three
    // colours are converted first and then halved, while alpha is 0.4 again.
    ExpectVector(Vector4f(device.r * 0.5f, device.g * 0.5f, device.b * 0.5f, 0.4f),
                 Vector4f(ambient[0], ambient[1], ambient[2], ambient[3]), "ambient", 1e-5f);
  }
  // Without this, a conversion that returned its input unchanged would pass both rounds of the
  // loop.
  EXPECT_LT(GammaToLinearSpace(0.5f), 0.25f) << "linear space changed the colour";
}

TEST_F(RenderSettingsTest, PostLoadPublishesTheAttenuationAndHaloTexturesAndTurnsLightsOff)
{
  ASSERT_NE(nullptr, GetBuiltinAttenuationTexture());
  ASSERT_NE(nullptr, GetBuiltinHaloTexture());
  const TextureID attenuation = GetBuiltinAttenuationTexture()->GetTextureID();
  const TextureID halo = GetBuiltinHaloTexture()->GetTextureID();
  // If the two ids were equal, publishing the textures under each other's names would go
  // unnoticed.
  ASSERT_NE(attenuation, halo);
  // Emptied so that the count of DisableLights covers this PostLoad alone.
  m_Device.TakeCalls();
  m_Settings->PostLoad(kPostLoadFromFile);
  EXPECT_EQ(attenuation, GlobalTextureID(LightPropertyNames::lightTextureB0));
  EXPECT_EQ(halo, GlobalTextureID(HaloPropertyNames::haloFalloff)) << "no halo texture of its own";
  EXPECT_EQ(1u, m_Device.CountCalls("DisableLights"));

  Texture2D* own = NewTexture2D();
  m_Settings->SetHaloTexture(own);
  m_Settings->PostLoad(kPostLoadFromFile);
  EXPECT_EQ(own->GetTextureID(), GlobalTextureID(HaloPropertyNames::haloFalloff));
  // A halo texture that names nothing live counts as none.
  DeleteObject(own);
  // The settings still hold the reference to the deleted texture. PostLoad has to find that it no
  // longer resolves and publish the built-in halo in place of the old id.
  m_Settings->PostLoad(kPostLoadFromFile);
  EXPECT_EQ(halo, GlobalTextureID(HaloPropertyNames::haloFalloff));
}

// The stored cookie wins; else the built-in "Soft.psd", looked up once and
// again only after it is gone; nothing when no built-in resources answer.
TEST_F(RenderSettingsTest, TheDefaultSpotCookieIsTheStoredOneElseTheBuiltInOne)
{
  // The hooks are shared by the whole program, so the originals are kept and restored on the last
  // line.
  const PrimitiveHooks saved = GetPrimitiveHooks();
  // Static, so that the lambda below can use them without capturing anything. Their values survive
  // a repeated run, hence the explicit resets.
  static int lookups;
  static Texture2D* builtin;
  lookups = 0;
  builtin = NewTexture2D();
  ASSERT_NE(nullptr, builtin);
  PrimitiveHooks hooks = saved;
  // Counts each request, including those it answers with null, and recognises only the one name
  // for the one class.
  hooks.getBuiltinResource = [](int32_t classID, const char* name) -> Object* {
    ++lookups;
    return classID == Texture2D::kClassID && std::string(name) == "Soft.psd" ? builtin : nullptr;
  };
  SetPrimitiveHooks(hooks);

  EXPECT_EQ(builtin, m_Settings->GetDefaultSpotCookie());
  EXPECT_EQ(builtin, m_Settings->GetDefaultSpotCookie());
  EXPECT_EQ(1, lookups) << "remembered by instance id";

  Texture2D* own = NewTexture2D();
  m_Settings->SetSpotCookie(own);
  EXPECT_EQ(own, m_Settings->GetDefaultSpotCookie());
  // The stored reference is cleared before its texture is deleted, so the steps that follow start
  // with no stored cookie.
  m_Settings->SetSpotCookie(PPtr<Texture2D>());
  DeleteObject(own);

  DeleteObject(builtin);
  // The old texture is gone, so the remembered id leads nowhere and a second lookup finds this
  // one. The count of 2 also shows that no lookup was made while a stored cookie was set.
  builtin = NewTexture2D();
  EXPECT_EQ(builtin, m_Settings->GetDefaultSpotCookie()) << "the remembered one is gone";
  EXPECT_EQ(2, lookups);

  // Without a resources file that has one: the procedural cookie.
  hooks.getBuiltinResource = nullptr;
  // The struct is a local copy, so clearing the callback has no effect until it is installed.
  // Deleting the texture next keeps the remembered one from being returned.
  SetPrimitiveHooks(hooks);
  DeleteObject(builtin);
  // Rules out null first, since the comparison after it would also hold for two null pointers.
  ASSERT_NE(nullptr, GetBuiltinSpotCookieTexture());
  EXPECT_EQ(GetBuiltinSpotCookieTexture(), m_Settings->GetDefaultSpotCookie());
  SetPrimitiveHooks(saved);
}

// The indices the settings and lights write by name are the table's.
TEST(RenderSettingsBuiltins, NamedIndicesMatchTheBuiltinTables)
{
  const std::pair<const char*, int32_t> vectors[] = {{"brimo_FogStart", kShaderVecFogStart},
                                                     {"brimo_FogEnd", kShaderVecFogEnd},
                                                     {"brimo_FogDensity", kShaderVecFogDensity},
                                                     {"brimo_FogColor", kShaderVecFogColor},
                                                     {"_LightColor0", kShaderVecLightColor0}};
  for (const auto& [name, index] : vectors)
  {
    // Starts at -1 so that a failed lookup is not mistaken for a match with the constant.
    int32_t found = -1;
    EXPECT_TRUE(FindBuiltinVectorParam(name, &found)) << name;
    EXPECT_EQ(index, found) << name;
  }
  int32_t matrix = -1;
  EXPECT_TRUE(FindBuiltinMatrixPropertyParam("_LightMatrix0", &matrix));
  EXPECT_EQ(kShaderMatPropLightMatrix0, matrix);
}
