/*
 * Checks the vertex shaders that stand in for the fixed pipeline, from state key to constants on
 * the device. A key is turned into a list of fragments, the list is linked into assembly text, and
 * a cache keeps one entry per key. The first tests work on that chain without a device and compare
 * fragment order, text and cache behaviour. The later ones draw through a device and read back the
 * shader calls and registers. They share the device's global shader cache, which their set-up
 * clears.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Platform/Direct3D9/D3DXShader.h"
#include "Runtime/GfxDevice/d3d/FixedFunctionShaderD3D9.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/D3D9DeviceFixture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// Fragments carry no display name, so they are recognised by address and given one here for
// readable failures.
struct NamedFragment
{
  const ShaderFragmentD3D9* fragment;
  const char* name;
};

// A fragment missing from this table is left out of the names without notice, so a new one has to
// be added here to show up in an order test.
const NamedFragment kFragmentNames[] = {
  {&FragPosition, "Position"},
  {&FragNormal, "Normal"},
  {&FragCameraPosition, "CameraPosition"},
  {&FragCameraNormal, "CameraNormal"},
  {&FragViewDirection, "ViewDirection"},
  {&FragReflection, "Reflection"},
  {&FragNormalize, "Normalize"},
  {&FragVertexColor, "VertexColor"},
  {&FragWhite, "White"},
  {&FragLightInit, "LightInit"},
  {&FragLightDirectional, "LightDirectional"},
  {&FragLightPoint, "LightPoint"},
  {&FragLightSpot, "LightSpot"},
  {&FragLightInitSpecular, "LightInitSpecular"},
  {&FragLightDirectionalSpecular, "LightDirectionalSpecular"},
  {&FragLightPointSpecular, "LightPointSpecular"},
  {&FragLightSpotSpecular, "LightSpotSpecular"},
  {&FragLightEnd, "LightEnd"},
  {&FragLightEndEmission, "LightEndEmission"},
  {&FragLightEndAmbientDiffuse, "LightEndAmbientDiffuse"},
  {&FragLightEndSpecular, "LightEndSpecular"},
  {&FragUV0, "UV0"},
  {&FragUV1, "UV1"},
  {&FragSphereMap, "SphereMap"},
  {&FragObjectPosition, "ObjectPosition"},
  {&FragTexCoordCopy, "TexCoordCopy"},
  {&FragTexCoordTransform2, "TexCoordTransform2"},
  {&FragTexCoordTransform3, "TexCoordTransform3"},
};

// Shows the order that the builder chose, before any linking, so dependency order can be tested
// without comparing assembly text.
std::vector<std::string> FragmentNames(FixedFunctionStateKey key)
{
  ShaderFragmentList list;
  BuildFixedFunctionFragments(key, list);
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.GetCount(); ++i)
    for (const NamedFragment& named : kFragmentNames)
      if (named.fragment == list[i].fragment)
        names.push_back(named.name);
  return names;
}

// Builds and links in one go. A failed link is reported here but does not stop the caller, which
// then gets whatever text was produced.
std::string Link(FixedFunctionStateKey key)
{
  ShaderFragmentList list;
  BuildFixedFunctionFragments(key, list);
  std::string text;
  uint32_t mask = 0;
  EXPECT_TRUE(LinkShaderFragments(list, text, mask));
  return text;
}

// Runs the real assembler over the text. Both buffers are released if present, because an error
// buffer may come with either outcome.
bool Assembles(const std::string& text, std::string& error)
{
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  const HRESULT hr = D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors);
  if (errors != nullptr)
  {
    error = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  if (code != nullptr)
    code->Release();
  return hr == D3D_OK;
}

// Light types are a bit set: 1 spot, 2 directional, 4 point. That is 1 shifted by the type number
// given to a light, so type 2 is bit 4.
FixedFunctionStateKey LitKey(bool specular, uint32_t lightTypes)
{
  FixedFunctionStateKey key;
  key.SetLighting(true);
  key.SetSeparateSpecular(specular);
  key.SetLightTypes(lightTypes);
  return key;
}
}

TEST(FixedFunctionShaderLinker, UnlitVertexColorUV0LinksToTheKnownText)
{
  // Inputs are numbered in the order the fragments ask for them: position v0, colour v1,
  // coordinates v2. The coordinate passes through r0, as the fragment that reads it is separate
  // from the one that writes it.
  FixedFunctionStateKey key;
  key.SetVertexColor(true);
  key.SetTexUnitCount(1);
  key.SetTexSource(0, kTexSourceUV0);
  EXPECT_EQ("vs_2_0\n"
            "dcl_position v0\n"
            "dcl_color v1\n"
            "dcl_texcoord0 v2\n"
            "\n"
            "dp4 oPos.x, v0, c0\n"
            "dp4 oPos.y, v0, c1\n"
            "dp4 oPos.z, v0, c2\n"
            "dp4 oPos.w, v0, c3\n"
            "\n"
            "mov oD0, v1\n"
            "\n"
            "mov r0, v2\n"
            "\n"
            "mov oT0, r0\n",
            Link(key));
}

TEST(FixedFunctionShaderLinker, LitSpecularPointAndSpotAddsEachDependencyOnceBeforeTheLights)
{
  // The view direction needs camera position and camera normal, and that needs the normal, so they
  // come in this order ahead of the lights. Both lights use them, yet each appears once.
  EXPECT_EQ((std::vector<std::string>{"Position", "LightInitSpecular", "CameraPosition", "Normal", "CameraNormal",
                                      "ViewDirection", "LightPointSpecular", "LightSpotSpecular", "LightEnd",
                                      "LightEndSpecular"}),
            FragmentNames(LitKey(true, 1u | 4u)));
}

// The normal is normalised before anything derives from it: the camera-space
// normal, the reflection vector and the sphere map all read the result.
TEST(FixedFunctionShaderLinker, SphereMapWithNormalisationNormalisesBeforeTheReflection)
{
  FixedFunctionStateKey key;
  key.SetNormalize(true);
  key.SetTexUnitCount(1);
  key.SetTexSource(0, kTexSourceSphereMap);
  // Transform kind 1 picks the two-component matrix fragment, the last one in the expected list.
  key.SetTexTransformKind(0, 1);
  EXPECT_EQ((std::vector<std::string>{"Position", "White", "Normal", "Normalize", "CameraNormal", "CameraPosition",
                                      "ViewDirection", "Reflection", "SphereMap", "TexCoordTransform2"}),
            FragmentNames(key));
  // Unit 0's matrix columns are c12-c15; the sphere-map scratch register
  // must not be one that holds a live value.
  const std::string text = Link(key);
  // r1 holds the sphere-map coordinate and r0 is scratch. The lines compute x * c12 + y * c13 +
  // c15; were both the same register, the first line would destroy the x that the second still
  // reads.
  EXPECT_NE(std::string::npos, text.find("mul r0, r1.y, c13\nmad r0, c12, r1.x, r0\nadd oT0, c15, r0\n")) << text;
}

// Every key the device can make links within the register file and
// assembles as vs_2_0.
TEST(FixedFunctionShaderLinker, EveryGeneratedTextAssembles)
{
  // Counts the keys, 2 x 2 x 8 x 3 x 2 x 2 = 384 in all, and drives the texture settings so that
  // they vary without another nested loop.
  int32_t variant = 0;
  for (bool lighting : {false, true})
    for (bool specular : {false, true})
      for (uint32_t lightTypes = 0; lightTypes < 8; ++lightTypes)
        for (uint32_t colorMaterial = 0; colorMaterial < 3; ++colorMaterial)
          for (bool vertexColor : {false, true})
            for (bool normalize : {false, true})
            {
              FixedFunctionStateKey key = LitKey(specular, lightTypes);
              // Replaces the lighting flag that LitKey switched on, so light types and specular
              // are also tried while lighting is off.
              key.SetLighting(lighting);
              key.SetColorMaterial(colorMaterial);
              key.SetVertexColor(vertexColor);
              key.SetNormalize(normalize);
              // 0-8 units cycling through every source and transform kind.
              key.SetTexUnitCount(uint32_t(variant % 9));
              for (int32_t unit = 0; unit < 8; ++unit)
              {
                // With variant 8 there are 8 units; unit 0 gets source 8 % 7 = 1 and kind 8 / 7 =
                // 1, unit 1 gets 2 and 2. Units beyond the count are set too and must do no harm.
                key.SetTexSource(unit, uint32_t(variant + unit) % 7);
                key.SetTexTransformKind(unit, uint32_t(variant / 7 + unit) % 4);
              }
              const std::string text = Link(key);
              std::string error;
              EXPECT_TRUE(Assembles(text, error)) << error << "\n" << text;
              ++variant;
            }
}

// Hundreds of keys through the device-less cache: each key links once and
// keeps its entry where it was while the table grows, a lookup finds exactly
// the keys stored, and Clear forgets them all.
TEST(FixedFunctionShaderLinker, TheCacheKeepsEveryEntryInPlaceAsItGrows)
{
  FixedFunctionShaderCacheD3D9 cache;
  std::vector<FixedFunctionStateKey> keys;
  // Addresses into the cache, kept across later insertions. They stay comparable only if growing
  // the table does not move entries.
  std::vector<const FixedFunctionShaderEntryD3D9*> entries;
  for (uint32_t lightTypes = 0; lightTypes < 8; ++lightTypes)
    for (uint32_t units = 0; units < 9; ++units)
      for (uint32_t source = 0; source < 7; ++source)
      {
        // Specular is on for even light types and off for odd ones, which adds variety without
        // more keys.
        FixedFunctionStateKey key = LitKey(lightTypes % 2 == 0, lightTypes);
        key.SetTexUnitCount(units);
        for (int32_t unit = 0; unit < int32_t(units); ++unit)
          key.SetTexSource(unit, (source + uint32_t(unit)) % 7);
        // Also proves that a lookup does not add a key. The loops give at most 8 x (1 + 8 x 7) =
        // 456 different keys, as zero units collapse seven sources into one.
        if (cache.Find(key) != nullptr)
          continue;  // units 0 make the sources irrelevant
        keys.push_back(key);
        // With no device the entry gets its text only.
        entries.push_back(&cache.Get(key, nullptr));
      }
  ASSERT_GT(keys.size(), 300u);
  EXPECT_EQ(keys.size(), cache.GetCount());
  for (size_t i = 0; i < keys.size(); ++i)
  {
    // Find and Get must both lead to the first address, and the text must equal a fresh link, so
    // no entry was mixed up with another.
    EXPECT_EQ(entries[i], cache.Find(keys[i]));
    EXPECT_EQ(entries[i], &cache.Get(keys[i], nullptr));
    EXPECT_EQ(Link(keys[i]), entries[i]->text);
  }
  // Differs from all stored keys: the loops set no transform kind, and light types 7 was stored
  // without specular.
  FixedFunctionStateKey absent = LitKey(true, 7);
  absent.SetTexUnitCount(8);
  absent.SetTexTransformKind(7, 3);
  EXPECT_EQ(nullptr, cache.Find(absent));
  cache.Clear();
  EXPECT_EQ(0u, cache.GetCount());
  EXPECT_EQ(nullptr, cache.Find(keys.front()));
}

// Keys the table treats specially: all bits set (the value that marks an
// empty slot) and all bits clear, each stored and found like any other, and
// the last key looked up forgotten by Clear rather than handed out again.
TEST(FixedFunctionShaderLinker, TheCacheStoresTheEmptySlotValueAndForgetsTheLastKeyOnClear)
{
  FixedFunctionShaderCacheD3D9 cache;
  FixedFunctionStateKey allSet;
  allSet.bits = ~uint64_t(0);
  const FixedFunctionStateKey none;
  // Looked up in an empty table, where a plain comparison with the slot value would wrongly
  // succeed.
  EXPECT_EQ(nullptr, cache.Find(allSet));
  const FixedFunctionShaderEntryD3D9* first = &cache.Get(allSet, nullptr);
  const FixedFunctionShaderEntryD3D9* second = &cache.Get(none, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(2u, cache.GetCount());
  EXPECT_EQ(first, cache.Find(allSet));
  EXPECT_EQ(second, cache.Find(none));
  // Makes this the last key asked for, so the lookups after Clear would show a remembered entry
  // that was not dropped.
  EXPECT_EQ(first, &cache.Get(allSet, nullptr));
  EXPECT_EQ(Link(allSet), first->text);
  cache.Clear();
  EXPECT_EQ(nullptr, cache.Find(allSet));
  // The key last asked for, asked again after Clear: a new entry.
  EXPECT_EQ(Link(allSet), cache.Get(allSet, nullptr).text);
  EXPECT_EQ(1u, cache.GetCount());
  EXPECT_EQ(nullptr, cache.Find(none));
}

TEST(FixedFunctionShaderLinker, BeyondTheRegisterFileOrListItFailsWithALogLine)
{
  // Each of the three failing links below must write one message; they are counted together at the
  // end.
  LogCapture log;
  // 33 entries.
  ShaderFragmentList full;
  // One writer and 32 readers make 33 entries, more than the list takes. The list remembers that
  // it overflowed and the link is refused rather than done on a shortened list.
  full.Add(FragUV0);
  for (int32_t i = 0; i < 32; ++i)
    full.Add(FragTexCoordCopy, "UV0", i);
  EXPECT_TRUE(full.Overflowed());
  std::string text;
  uint32_t mask = 0;
  EXPECT_FALSE(LinkShaderFragments(full, text, mask));

  // 13 values live at once.
  static const char* const kNames[13] = {"A", "B", "C", "D", "E", "F", "G", "H", "J", "K", "L", "M", "N"};
  // Each writer produces one named value and the last fragment reads all 13, so none can be given
  // up early. vs_2_0 has 12 temporary registers.
  ShaderFragmentD3D9 writers[13];
  for (int32_t i = 0; i < 13; ++i)
    writers[i] = ShaderFragmentD3D9{0, 0, 0, 0, 0, "", kNames[i], "mov oD0, c0\n"};
  const ShaderFragmentD3D9 reader{0, 0, 0, 0, 0, "A B C D E F G H J K L M N", "", "mov oD0, c0\n"};
  // The list refers to fragments by address, so the writers and the reader have to live until
  // linking is done.
  ShaderFragmentList wide;
  for (const ShaderFragmentD3D9& writer : writers)
    wide.Add(writer);
  wide.Add(reader);
  EXPECT_FALSE(LinkShaderFragments(wide, text, mask));

  // A value read before anything writes it.
  ShaderFragmentList unwritten;
  // Asks for UV1 with no earlier fragment that provides it.
  unwritten.Add(FragTexCoordCopy, "UV1", 0);
  EXPECT_FALSE(LinkShaderFragments(unwritten, text, mask));
  EXPECT_EQ(3u, CountMessagesContaining(log.Take(), "Fixed function vertex shader cannot be linked"));
}

TEST(FixedFunctionShaderLinker, ParseShaderNameReadsOneNameAfterOneSeparator)
{
  // The pointer is passed by reference and moves past each name it returns. At the end of the text
  // the result is empty, which tells a caller to stop.
  const char* at = "CNOR $0 VIEW";
  EXPECT_EQ("CNOR", ParseShaderName(at));
  EXPECT_EQ("$0", ParseShaderName(at));
  EXPECT_EQ("VIEW", ParseShaderName(at));
  EXPECT_EQ("", ParseShaderName(at));
}

namespace
{
// The Direct3D 9 device where vertex shaders emulate the fixed pipeline.
class D3D9FixedFunctionShaders : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Fixture.Made());
    // Set before the first draw, which decides between shader and fixed pipeline.
    GetGraphicsCaps().d3d.fixedFunctionViaVertexShaders = true;
    // The cache is global; emptied here so that entry counts and creation calls belong to the
    // running test.
    FixedFunctionShadersD3D9().Clear();
  }

  // Reads one float register back from the device, so the check covers what arrived and not what
  // was meant to be sent.
  std::vector<float> Constant(int32_t reg)
  {
    float value[4] = {};
    GetD3DDevice()->GetVertexShaderConstantF(UINT(reg), value, 1);
    return std::vector<float>(value, value + 4);
  }

  // Must stay ahead of m_Device, which is initialised from it; members are built in the order of
  // declaration.
  D3D9DeviceFixture m_Fixture{"reference"};
  GfxDeviceD3D9& m_Device = m_Fixture.Device();
};

// Fixed numbers that the constants can be traced to: range 10 appears squared as 100, attenuation
// as 0.5, and the 60 degree cone as its half angle of 30.
GfxVertexLight Light(int32_t type, float x, float y, float z)
{
  GfxVertexLight light;
  light.position = Vector4f(x, y, z, 1);
  light.spotDirection = Vector4f(0, 0, 1, 0);
  light.color = Vector4f(0.5f, 0.25f, 1, 1);
  light.range = 10.0f;
  light.quadAtten = 0.5f;
  light.spotAngle = 60.0f;
  light.type = type;
  return light;
}
}

TEST_F(D3D9FixedFunctionShaders, TheStandInReceivesTheShaderAndItsConstants)
{
  const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
  m_Device.SetWorldMatrix(world);
  m_Device.SetFFLighting(true, false, 0);
  // A point light first, then a spot light: the spot light is packed first.
  m_Device.SetLight(0, Light(2, 1, 2, 3));
  m_Device.SetLight(1, Light(0, 4, 5, 6));
  // Lights 0 and 1 stay on; the count is the first index that is switched off.
  m_Device.DisableLights(2);
  m_Fixture.Calls();
  m_Device.BeforeDrawCall(false);
  const std::vector<std::string> calls = m_Fixture.Calls({"CreateVertexShader", "SetVertexShader(", "SetVertexShaderConstant"});
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(0u, calls[0].rfind("CreateVertexShader", 0));
  EXPECT_EQ("SetVertexShader(#)", calls[1]);
  EXPECT_TRUE(GfxDeviceD3D9::IsFixedFunctionViaShaders());

  // c4-c7: the model-view columns; c45 the shader's fixed numbers.
  EXPECT_EQ((std::vector<float>{3, 4, 5, 1}), Constant(7));
  EXPECT_EQ((std::vector<float>{0, 4, 1, 0.5f}), Constant(45));
  // One spot, no directional, one point light: loop counts and first registers.
  int32_t loops[16] = {};
  // Four integer registers of four values each. The loop count is the first value of a register,
  // so spot, directional and point counts are at 0, 4 and 8.
  GetD3DDevice()->GetVertexShaderConstantI(0, loops, 4);
  EXPECT_EQ(1, loops[0]);
  EXPECT_EQ(0, loops[4]);
  EXPECT_EQ(1, loops[8]);
  // Offsets from c60 with four registers per light: spot lights start at 0, directional ones after
  // the single spot at 4, and point lights also at 4 because there is no directional light. So the
  // point light is at c64.
  EXPECT_EQ((std::vector<float>{0, 4, 4, 0}), Constant(48));
  EXPECT_EQ((std::vector<float>{4, 5, 6, 1}), Constant(60));  // the spot light
  EXPECT_EQ((std::vector<float>{1, 2, 3, 1}), Constant(64));  // the point light
  const std::vector<float> spot = Constant(63);
  // The cone fades between the half angle, 30 degrees, and half of that, 15 degrees. The factor is
  // 1 / (0.9659 - 0.8660), about 10.
  EXPECT_NEAR(1.0f / (std::cos(kPI / 12.0f) - std::cos(kPI / 6.0f)), spot[0], 1e-4f);
  EXPECT_NEAR(std::cos(kPI / 6.0f), spot[1], 1e-6f);
  EXPECT_EQ(100.0f, spot[2]);
  // The fourth register of the point light, 64 + 3. Its cone terms are zero; squared range and
  // attenuation are in the same places as for the spot.
  EXPECT_EQ((std::vector<float>{0, 0, 100, 0.5f}), Constant(67));
  EXPECT_EQ((std::vector<float>{0.5f, 0.25f, 1, 1}), Constant(62));

  // The same state again binds nothing new, and of the constants only the
  // diffuse colour (always written directly) goes up again.
  m_Device.BeforeDrawCall(false);
  // The integer loop counts go up with each draw as well, next to the colour in c46.
  EXPECT_EQ((std::vector<std::string>{"SetVertexShaderConstantF(46, ptr, 1)", "SetVertexShaderConstantI(0, ptr, 4)"}),
            m_Fixture.Calls({"CreateVertexShader", "SetVertexShader(", "SetVertexShaderConstantF", "SetVertexShaderConstantI"}));
}

TEST_F(D3D9FixedFunctionShaders, KeysDifferingOnlyInLightTypesGetTwoShaders)
{
  m_Device.SetFFLighting(true, false, 0);
  m_Device.SetLight(0, Light(1, 0, 1, 0));
  m_Device.DisableLights(1);
  m_Device.BeforeDrawCall(false);
  // Replaces the light in the same slot, so between the two draws only its type changes, from
  // directional to point.
  m_Device.SetLight(0, Light(2, 0, 1, 0));
  m_Device.BeforeDrawCall(false);
  EXPECT_EQ(2u, FixedFunctionShadersD3D9().GetCount());
  // The light types are overwritten in two copies of the current key, so both entries can be
  // looked up whatever the device holds now: type 1 is bit 2, type 2 is bit 4.
  FixedFunctionStateKey directional = m_Device.GetFixedFunctionKey(), point = directional;
  directional.SetLightTypes(2);
  point.SetLightTypes(4);
  ASSERT_NE(nullptr, FixedFunctionShadersD3D9().Find(directional));
  ASSERT_NE(nullptr, FixedFunctionShadersD3D9().Find(point));
  EXPECT_NE(FixedFunctionShadersD3D9().Find(directional)->shader, FixedFunctionShadersD3D9().Find(point)->shader);
}

// A state whose shader cannot be made is remembered as such and draws
// through the fixed pipeline instead of with no vertex shader at all.
TEST_F(D3D9FixedFunctionShaders, AShaderThatCannotBeMadeDrawsThroughTheFixedPipeline)
{
  // Only the first creation fails, so a second attempt would succeed and be noticed below.
  ASSERT_TRUE(SetD3D9FaultScript("fail CreateVertexShader 1 invalidcall\n", nullptr));
  m_Device.SetFFLighting(false, false, 0);
  m_Device.BeforeDrawCall(false);
  EXPECT_FALSE(GfxDeviceD3D9::IsFixedFunctionViaShaders());
  const std::vector<std::string> calls = m_Fixture.Calls({"CreateVertexShader", "SetVertexShader(", "SetTransform"});
  EXPECT_EQ(1u, std::count(calls.begin(), calls.end(), "SetVertexShader(null)")) << testing::PrintToString(calls);
  // The failed state is found in the cache, so no further creation is tried on later draws.
  m_Device.BeforeDrawCall(false);
  EXPECT_EQ(0u, m_Fixture.Calls({"CreateVertexShader"}).size());
  const FixedFunctionShaderEntryD3D9* entry = FixedFunctionShadersD3D9().Find(m_Device.GetFixedFunctionKey());
  ASSERT_NE(nullptr, entry);
  // An entry with a null shader is what marks the state as failed; a missing entry would mean not
  // tried yet.
  EXPECT_EQ(nullptr, entry->shader);
}
