/*
 * Checks which Direct3D 9 calls the device makes for fixed-function state, and whether they wait
 * for the draw. A table of cases drives one parameterised test: each row changes state in a step,
 * BeforeDrawCall then applies it, and the recorded call strings are read after the step and again
 * after the draw. Every row gets a new device that has already done one draw, so the initial state
 * is not mistaken for the row's own calls. The last test needs no device and pins the bit layout
 * of the fixed-function state key.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/GfxDevice/d3d/FixedFunctionStateD3D9.h"
#include "Tests/Support/D3D9DeviceFixture.h"

namespace
{
// The enum prints as its number, so TSS(0, D3DTSS_TEXCOORDINDEX, 0) gives "SetTextureStageState(0,
// 11, 0)", which has to match the recorded string character for character.
std::string TSS(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
  return "SetTextureStageState(" + std::to_string(stage) + ", " + std::to_string(type) + ", " +
         std::to_string(value) + ")";
}

size_t CountStartingWith(const std::vector<std::string>& calls, const std::string& prefix)
{
  // With a start position of 0, rfind can match only at the front of the call.
  return size_t(std::count_if(calls.begin(), calls.end(),
                              [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

GfxVertexLight WhiteLight()
{
  GfxVertexLight light;
  light.position = Vector4f(0, 1, 0, 0);
  light.color = Vector4f(1, 1, 1, 1);
  light.type = 1;
  return light;
}

// A step, then the draw that applies it. Each `once` call appears exactly
// once in the draw's calls; no call of the draw starts with an `absent`
// prefix; no call of the step itself starts with a `notBeforeDraw` prefix.
struct FixedFunctionCase
{
  const char* name;
  // Null when the row needs no preparation. Calls it makes are dropped, but state it leaves
  // pending still goes out with the tested draw.
  std::function<void(GfxDeviceD3D9&)> setUp;
  std::function<void(GfxDeviceD3D9&)> step;
  std::vector<std::string> once;
  std::vector<std::string> absent;
  std::vector<std::string> notBeforeDraw;
  std::function<void(GfxDeviceD3D9&)> check;
};

void PrintTo(const FixedFunctionCase& c, std::ostream* os)
{
  *os << c.name;
}

// Row 3 of the engine's column-major matrix is every fourth float from 3.
Matrix4x4f ProjectiveRow3()
{
  Matrix4x4f m;
  m.SetIdentity();
  // The last row becomes (0, 0, 1, 0), so w takes the value of z: the point (2, 4, 8, 1) comes out
  // with w = 8 and needs a divide.
  m.Get(3, 2) = 1.0f;
  m.Get(3, 3) = 0.0f;
  return m;
}

Matrix4x4f Translation2D()
{
  Matrix4x4f m;
  m.SetIdentity();
  m.Get(0, 3) = 0.25f;
  m.Get(1, 3) = 0.5f;
  return m;
}

const float kGrey[4] = {0.5f, 0.25f, 1.0f, 1.0f};

const FixedFunctionCase kCases[] = {
  {"NormalisationMode2LeavesNormaliseOff", nullptr,
   [](GfxDeviceD3D9& d) { d.SetNormalizationBackface(2, false); }, {}, {"SetRenderState(143,"},
   {}, nullptr},
  {"NormalisationMode4TurnsItOnAtTheNextDraw", nullptr,
   [](GfxDeviceD3D9& d) { d.SetNormalizationBackface(4, false); }, {RS(D3DRS_NORMALIZENORMALS, 1)}, {},
   {"SetRenderState(143,"}, nullptr},
  {"EyeTexGenWithAProjectiveMatrixIsFourComponentsProjected",
   [](GfxDeviceD3D9& d) { d.GetFixedFunctionKey().SetTexUnitCount(1); },
   [](GfxDeviceD3D9& d) {
     d.SetTextureTransform(0, kTexDim2D, kTexGenEyeLinear, false, ProjectiveRow3().GetPtr());
   },
   {TSS(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION),
    TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT4 | D3DTTFF_PROJECTED)},
   {},
   {},
   [](GfxDeviceD3D9& d) { EXPECT_EQ(3u, d.GetFixedFunctionKey().GetTexTransformKind(0)); }},
  {"PlainTwoDimensionalMatrixMovesTheTranslationToTheThirdRow",
   [](GfxDeviceD3D9& d) { d.GetFixedFunctionKey().SetTexUnitCount(1); },
   [](GfxDeviceD3D9& d) { d.SetTextureTransform(0, kTexDim2D, kTexGenNone, false, Translation2D().GetPtr()); },
   {TSS(0, D3DTSS_TEXCOORDINDEX, 0), TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2)},
   {},
   {},
   [](GfxDeviceD3D9&) {
     // Direct3D multiplies row vectors and extends a two-component coordinate to (u, v, 1, 0). A
     // fourth row would be lost, so the offsets must sit in the third: u + 0.25 and v + 0.5.
     D3DMATRIX sent{};
     ASSERT_EQ(D3D_OK, GetD3DDevice()->GetTransform(D3DTS_TEXTURE0, &sent));
     EXPECT_EQ(0.25f, sent.m[2][0]);
     EXPECT_EQ(0.5f, sent.m[2][1]);
   }},
  {"LoweringThreeLightsToOneDisablesOnlyTheOthers",
   [](GfxDeviceD3D9& d) {
     for (int32_t light = 0; light < 3; ++light)
       d.SetLight(light, WhiteLight());
     // The argument is how many lights stay on: 3 keeps lights 0 to 2, and the step's 1 leaves
     // light 0. The draw here enables them on the device first, so the step has something to turn
     // off.
     d.DisableLights(3);
     d.BeforeDrawCall(false);
   },
   [](GfxDeviceD3D9& d) { d.DisableLights(1); },
   {"LightEnable(1, 0)", "LightEnable(2, 0)"},
   {"LightEnable(0,"},
   {"LightEnable"},
   nullptr},
  {"TheSameAmbientTwiceIsSentOnceAtTheDraw", [](GfxDeviceD3D9& d) { d.SetAmbient(kGrey); },
   [](GfxDeviceD3D9& d) { d.SetAmbient(kGrey); }, {RS(D3DRS_AMBIENT, ColorToD3D(kGrey))}, {}, {"SetRenderState(139,"},
   nullptr},
  {"AnUnchangedAmbientIsNotSentAgain",
   [](GfxDeviceD3D9& d) {
     d.SetAmbient(kGrey);
     // This draw brings the device to kGrey, so setting the same colour again leaves nothing to
     // send. The row above has no such draw, and its colour is still pending.
     d.BeforeDrawCall(false);
   },
   [](GfxDeviceD3D9& d) { d.SetAmbient(kGrey); }, {}, {"SetRenderState(139,"}, {}, nullptr},
};

class D3D9FixedFunction : public ::testing::TestWithParam<FixedFunctionCase>
{
};

TEST_P(D3D9FixedFunction, DrawSendsWhatChanged)
{
  const FixedFunctionCase& c = GetParam();
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  // The fixed pipeline itself, not the shaders that emulate it.
  GetGraphicsCaps().d3d.fixedFunctionViaVertexShaders = false;
  GfxDeviceD3D9& device = fixture.Device();
  device.BeforeDrawCall(false);
  if (c.setUp)
    c.setUp(device);
  fixture.Calls();
  c.step(device);
  const std::vector<std::string> stepCalls = fixture.Calls();
  for (const std::string& prefix : c.notBeforeDraw)
    EXPECT_EQ(0u, CountStartingWith(stepCalls, prefix)) << prefix << " in " << testing::PrintToString(stepCalls);
  device.BeforeDrawCall(false);
  const std::vector<std::string> calls = fixture.Calls();
  for (const std::string& call : c.once)
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), call)) << call << " in " << testing::PrintToString(calls);
  for (const std::string& prefix : c.absent)
    EXPECT_EQ(0u, CountStartingWith(calls, prefix)) << prefix << " in " << testing::PrintToString(calls);
  if (c.check)
    c.check(device);
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, D3D9FixedFunction, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FixedFunctionCase>& info) { return info.param.name; });

struct KeyField
{
  const char* name;
  std::function<void(FixedFunctionStateKey&)> set;
  uint64_t bits;
};

TEST(FixedFunctionStateKey, EachFieldLandsInItsOwnBits)
{
  // Transform kinds take two bits a unit from bit 0, so unit 7 starts at 14; sources take three a
  // unit from bit 16, so unit 7 starts at 16 + 7 * 3 = 37. The unit count needs four bits, since 8
  // is binary 1000, and fills 43 to 46 just below the vertex colour flag.
  const KeyField fields[] = {
    {"transform kind of unit 3", [](FixedFunctionStateKey& k) { k.SetTexTransformKind(3, 2); }, 2ull << 6},
    {"transform kind of unit 7", [](FixedFunctionStateKey& k) { k.SetTexTransformKind(7, 3); }, 3ull << 14},
    {"source of unit 0", [](FixedFunctionStateKey& k) { k.SetTexSource(0, 5); }, 5ull << 16},
    {"source of unit 7", [](FixedFunctionStateKey& k) { k.SetTexSource(7, 6); }, 6ull << 37},
    {"colour material", [](FixedFunctionStateKey& k) { k.SetColorMaterial(2); }, 2ull << 40},
    {"units in use", [](FixedFunctionStateKey& k) { k.SetTexUnitCount(8); }, 8ull << 43},
    {"vertex colours", [](FixedFunctionStateKey& k) { k.SetVertexColor(true); }, 1ull << 47},
    {"lighting", [](FixedFunctionStateKey& k) { k.SetLighting(true); }, 1ull << 48},
    {"separate specular", [](FixedFunctionStateKey& k) { k.SetSeparateSpecular(true); }, 1ull << 49},
    {"light types", [](FixedFunctionStateKey& k) { k.SetLightTypes(5); }, 5ull << 50},
    {"normalise", [](FixedFunctionStateKey& k) { k.SetNormalize(true); }, 1ull << 53},
  };
  FixedFunctionStateKey all;
  for (const KeyField& field : fields)
  {
    FixedFunctionStateKey alone;
    field.set(alone);
    EXPECT_EQ(field.bits, alone.bits) << field.name;
    field.set(all);
  }
  // Set one after another, no field disturbs the others; equal states give equal keys.
  uint64_t expected = 0;
  for (const KeyField& field : fields)
    expected |= field.bits;
  EXPECT_EQ(expected, all.bits);
  FixedFunctionStateKey again;
  // The reverse order shows that the key depends on the values set and not on the order of the
  // calls.
  for (auto it = std::rbegin(fields); it != std::rend(fields); ++it)
    it->set(again);
  EXPECT_TRUE(again == all);
  again.SetLighting(false);
  EXPECT_EQ(expected & ~(1ull << 48), again.bits);
}
}
