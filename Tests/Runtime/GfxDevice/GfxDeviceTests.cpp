/*
 * Runs the device code that does not depend on a renderer and compares the calls, values and
 * counters that result. Most tests use a fixture that makes a recording device the current one and
 * afterwards resets the global state around it, namely plugins, global properties and the
 * capability profile. The device notes its calls as text in order, so a test can compare the whole
 * sequence and catch an extra or misplaced call as well as a missing one. Free functions, state
 * records, texture ids and statistics are mostly tested without the fixture, and two tests start
 * threads to check ownership and id creation.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "PlatformDependent/Win/DisplayModes.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/External/glazekit/ShaderTestFixture.h"
#include "Tests/Support/FakeModuleLoader.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Each test draws on a fresh recording device that is the current device.
class GfxDeviceTest : public ::testing::Test
{
protected:
  void SetUp() override { Install(kGfxRendererNull); }
  void TearDown() override
  {
    // Plugins, global properties and capabilities live outside the device, so replacing the device
    // would not reset them and one test's changes would reach the next.
    ForgetRegisteredPluginsForTests();
    GlazeKit::CleanupGlobalProperties();
    SetGfxDevice(nullptr);
    ApplyGraphicsCapsProfile("default");
  }
  // A second call replaces the device held by the fixture, so references obtained earlier must not
  // be used afterwards.
  RecordingGfxDevice& Install(GfxDeviceRenderer renderer, bool openGLCoords = false)
  {
    return InstallRecordingGfxDevice(m_Device, renderer, openGLCoords);
  }
  RecordingGfxDevice& Device() { return *m_Device; }

  std::unique_ptr<RecordingGfxDevice> m_Device;
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

TEST_F(GfxDeviceTest, WorldMatrixTypeBitsChooseNormalizationAndBackface)
{
  struct Case
  {
    int32_t bits;
    int32_t normalization;
    bool backface;
  };
  // The scale bits carry over into the normalization value, uniform giving 2 and non-uniform 4, so
  // both together give 6. Negative scale adds nothing to it and only flips the backface flag.
  const Case cases[] = {
    {kNegativeScaleTransform, 0, true},
    {kUniformScaleTransform | kNonUniformScaleTransform, 6, false},
    {kNoScaleTransform, 0, false},
    {kNonUniformScaleTransform | kNegativeScaleTransform, 4, true},
  };
  for (const Case& c : cases)
  {
    Device().SetWorldMatrixAndType(kIdentity, c.bits);
    EXPECT_EQ(c.normalization, Device().GetNormalization()) << "bits " << c.bits;
    EXPECT_EQ(c.backface, Device().GetBackface()) << "bits " << c.bits;
  }
  // The same matrix is passed four times and has to arrive four times: repeated values are not
  // filtered out here.
  EXPECT_EQ(4u, Device().CountCalls("SetWorldMatrix"));
}

TEST_F(GfxDeviceTest, RenderTextureSizeLimitIncludesTheLimitItself)
{
  GetGraphicsCaps().maxRenderTextureSize = 128;
  EXPECT_TRUE(Device().IsSizeWithinTextureLimit(128, 128, 0, 0));
  EXPECT_FALSE(Device().IsSizeWithinTextureLimit(129, 128, 0, 0));
  // Each side is tested alone, so a check of the width only would fail here.
  EXPECT_FALSE(Device().IsSizeWithinTextureLimit(128, 129, 0, 0));
  // Compared unsigned: a negative side is never within the limit.
  EXPECT_FALSE(Device().IsSizeWithinTextureLimit(-1, 16, 0, 0));
  ASSERT_TRUE(ApplyGraphicsCapsProfile("null"));
  // The null profile leaves a limit of zero. Even one pixel is too large, while 0 by 0 still
  // passes because the limit itself is included.
  EXPECT_FALSE(Device().IsSizeWithinTextureLimit(1, 1, 0, 0));
  EXPECT_TRUE(Device().IsSizeWithinTextureLimit(0, 0, 0, 0));
}

TEST(GfxDeviceFunctions, DepthBitsToDepthFormat)
{
  // Depths round up to the next format: 1 to 16 bits take the 16-bit one, 17 takes the 24-bit one,
  // and zero or a negative number means no depth buffer.
  const std::pair<int32_t, DepthBufferFormat> cases[] = {
    {16, kDepthFormat16}, {17, kDepthFormat24}, {-5, kDepthFormatNone}, {0, kDepthFormatNone}, {1, kDepthFormat16},
    {24, kDepthFormat24}};
  for (const auto& [bits, format] : cases)
    EXPECT_EQ(format, DepthBitsToDepthFormat(bits)) << bits << " bits";
}

TEST(GfxDeviceFunctions, DeviceProjectionMapsDepthOnlyOnDirect3DStyleDevices)
{
  // The values 1 to 16 are all different, so an element that moved or was swapped cannot go
  // unnoticed.
  float m[16];
  for (int32_t i = 0; i < 16; ++i)
    m[i] = float(i + 1);
  // OpenGL-style devices keep the matrix as it is, even when inversion is asked for.
  for (bool invert : {false, true})
  {
    float gl[16];
    std::copy(m, m + 16, gl);
    CalculateDeviceProjectionMatrix(gl, true, invert);
    EXPECT_TRUE(std::equal(m, m + 16, gl)) << "invert " << invert;
  }
  float d3d[16];
  std::copy(m, m + 16, d3d);
  CalculateDeviceProjectionMatrix(d3d, false, true);
  // Elements are stored by column, so column * 4 + 1 is the y row. Inversion negates that row, and
  // depth becomes half of z plus half of w, which maps the range -w..w to 0..w. In the first
  // column y goes from 2 to -2 and z from 3 to 0.5 * 4 + 0.5 * 3 = 3.5.
  for (int32_t column = 0; column < 4; ++column)
  {
    EXPECT_FLOAT_EQ(m[column * 4 + 0], d3d[column * 4 + 0]);
    EXPECT_FLOAT_EQ(-m[column * 4 + 1], d3d[column * 4 + 1]);
    EXPECT_FLOAT_EQ(0.5f * m[column * 4 + 3] + 0.5f * m[column * 4 + 2], d3d[column * 4 + 2]);
    EXPECT_FLOAT_EQ(m[column * 4 + 3], d3d[column * 4 + 3]);
  }
}

TEST_F(GfxDeviceTest, RealDeviceIsTheCurrentOneWithoutAWorker)
{
  EXPECT_EQ(&Device(), &GetRealGfxDevice());
  // Without a registered real device no thread needs to take ownership.
  {
    GfxThreadOwnershipScope scope;
  }
  EXPECT_EQ(0u, Device().CountCalls("AcquireThreadOwnership"));
}

TEST_F(GfxDeviceTest, OwnershipScopeTakesTheDeviceOnlyOffTheOwningThread)
{
  RecordingGfxDevice real(kGfxRendererD3D9);
  // The thread that registers the real device becomes its owner. Registering from a worker leaves
  // the test's thread as a non-owner, which is the case the scope exists for.
  std::thread worker([&real] { SetRealGfxDevice(&real); });
  worker.join();
  EXPECT_EQ(&real, &GetRealGfxDevice());
  {
    GfxThreadOwnershipScope scope;
    // The ownership calls are recorded on the current device and not on the registered real one.
    EXPECT_EQ(1u, Device().CountCalls("AcquireThreadOwnership"));
  }
  EXPECT_EQ(1u, Device().CountCalls("ReleaseThreadOwnership"));
  // Makes the calling thread the owner, so the next scope has nothing to take and the count stays
  // at one.
  SetRealGfxDeviceThreadOwnership();
  {
    GfxThreadOwnershipScope scope;
  }
  EXPECT_EQ(1u, Device().CountCalls("AcquireThreadOwnership"));
  // The real device is a local variable, so it is unregistered before it goes out of scope.
  SetRealGfxDevice(nullptr);
}

TEST_F(GfxDeviceTest, PropertyResolvingBodiesPassResolvedValues)
{
  SheetRef sheet;
  const FastPropertyName color("_RecColor"), shine("_RecShine"), alpha("_RecAlpha");
  sheet->SetVector(color, Vector4f(0.25f, 0.5f, 0.75f, 1.0f));
  sheet->SetFloat(shine, 0.7f);
  GlazeKit::GetGlobalProperties().SetFloat(alpha, 0.3f);  // found through the global sheet

  GlazeKit::VectorValue fromProperty;
  // Setting the name makes the value come from the property sheet. The literal below leaves its
  // name unset, so its own components are used: 0, 0.125, 0.25 and 0.375.
  fromProperty.name = color.index;
  GlazeKit::VectorValue literal;
  for (int32_t i = 0; i < 4; ++i)
    literal.components[i].val = float(i) * 0.125f;
  GlazeKit::FloatValue shininess;
  shininess.name = shine.index;
  GlazeKit::FloatValue alphaRef;
  // The local sheet has no entry for this name, so the lookup has to go on to the global sheet and
  // find 0.3.
  alphaRef.name = alpha.index;
  GlazeKit::FloatValue one;
  one.val = 1.0f;

  Device().SetColorFromProperty(fromProperty, sheet.sheet);
  Device().SetMaterialFromProperties(fromProperty, literal, literal, fromProperty, shininess, sheet.sheet);
  Device().SetBlendStateFromProperties(nullptr, alphaRef, sheet.sheet);
  Device().EnableFogFromProperties(kFogLinear, one, shininess, alphaRef, literal, sheet.sheet);

  // Every argument slot gets a value that can be told from its neighbours where it matters: the
  // fog line shows start 1 from a literal, end 0.7 from the sheet and density 0.3 from the global
  // sheet.
  const std::vector<std::string> expected = {
    "SetColor [0.25 0.5 0.75 1]",
    "SetMaterial [0.25 0.5 0.75 1] [0 0.125 0.25 0.375] [0 0.125 0.25 0.375] [0.25 0.5 0.75 1] 0.7",
    "SetBlendState null 0.3",
    "EnableFog 1 [0 0.125 0.25 0.375] 1 0.7 0.3"};
  EXPECT_EQ(expected, Device().Calls());
  EXPECT_TRUE(Device().IsFogEnabled());
}

TEST_F(GfxDeviceTest, InverseScaleGoesToTheScaleBuiltin)
{
  Device().SetInverseScale(0.5f);
  int32_t index = -1;
  // A failed lookup ends the test here, since the index would still be -1 when used below.
  ASSERT_TRUE(FindBuiltinVectorParam("brimo_Scale", &index));
  const Vector4f* scale = Device().GetBuiltinParamValues().GetVectorParam(index);
  EXPECT_EQ(0.0f, scale->x);
  // The inverse scale is stored in w, while x stays zero.
  EXPECT_EQ(0.5f, scale->w);
}

TEST_F(GfxDeviceTest, RenderTargetFlagsAreIgnored)
{
  RenderSurfaceHandle color = Device().CreateRenderColorSurface(TextureID(3), 4, 4, 0, 0);
  // All 32 flag bits are set, and the call still has to end in one ordinary SetRenderTargets with
  // the same surface.
  EXPECT_TRUE(Device().SetRenderTargetsWithFlags(1, &color, nullptr, 0, 0xFFFFFFFFu));
  EXPECT_EQ(color, Device().GetActiveRenderColorSurface(0));
  EXPECT_EQ(1u, Device().CountCalls("SetRenderTargets"));
}

// The child process can report only its exit code, so the id is passed out that way and compared
// with 1.
TEST(GfxDeviceTextureIds, FirstIdOfAProcessIsOne)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs this in a fresh process, so the counter is new.
  EXPECT_EXIT(
    {
      RecordingGfxDevice device;
      std::exit(device.CreateTextureID().m_ID);
    },
    ::testing::ExitedWithCode(1), "");
}

TEST(GfxDeviceTextureIds, IdsAreUniqueAcrossThreads)
{
  RecordingGfxDevice device;
  constexpr int32_t kThreads = 4;
  constexpr int32_t kPerThread = 2000;
  // Created at full size before the threads start. Each thread then appends only to its own list,
  // so the lists need no lock.
  std::vector<std::vector<int32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&device, &ids, t] {
      for (int32_t i = 0; i < kPerThread; ++i)
        ids[t].push_back(device.CreateTextureID().m_ID);
    });
  // The lists may be read only once their writers have finished.
  for (std::thread& thread : threads)
    thread.join();
  std::vector<int32_t> all;
  for (const std::vector<int32_t>& list : ids)
    all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  EXPECT_GT(all.front(), 0);
  // After sorting, equal ids would be neighbours, so finding no equal pair means no id was given
  // out twice.
  EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
  // The 8000 ids have to span exactly 7999, so the counter skips none even when threads compete
  // for it.
  EXPECT_EQ(all.back() - all.front(), kThreads * kPerThread - 1);
}

namespace
{
// Plugin entries are plain functions without a context argument, so they reach the recording
// device through this pointer. The test sets it before registering plugins and clears it at the
// end.
RecordingGfxDevice* gPluginDevice = nullptr;
void PluginOneEvent(int32_t id)
{
  gPluginDevice->Note("PluginOne " + std::to_string(id));
}
void PluginTwoEvent(int32_t id)
{
  gPluginDevice->Note("PluginTwo " + std::to_string(id));
}
void PluginSetDevice(void* device, int32_t renderer, int32_t event)
{
  gPluginDevice->Note("SetGraphicsDevice " + std::string(device == nullptr ? "null" : "ptr") + " " +
                      std::to_string(renderer) + " " + std::to_string(event));
}
}

TEST_F(GfxDeviceTest, PluginEventInvalidatesAroundEachPlugin)
{
  gPluginDevice = &Device();
  // Libraries with both entries, none, and the render event alone.
  FakeModuleLoader loader;
  // Entries are looked up by these exact names, and a library may offer either, both or none.
  loader.AddEntry("one", "BrimoSetGraphicsDevice", reinterpret_cast<void*>(&PluginSetDevice));
  loader.AddEntry("one", "BrimoRenderEvent", reinterpret_cast<void*>(&PluginOneEvent));
  loader.AddEntry("two", "BrimoRenderEvent", reinterpret_cast<void*>(&PluginTwoEvent));
  for (const char* name : {"one", "none", "two"})
    RegisterPlugin(loader.Handle(name));
  Device().IssuePluginEvent(7);
  // The device entry is called first, ahead of the state invalidations. Each render entry is then
  // enclosed in its own pair, because a plugin may change device state behind the cache. The
  // library without entries adds neither a call nor a pair.
  const std::vector<std::string> expected = {
    "SetGraphicsDevice null 4 0", "InvalidateState", "PluginOne 7", "InvalidateState",
    "InvalidateState", "PluginTwo 7", "InvalidateState"};
  EXPECT_EQ(expected, Device().Calls());
  gPluginDevice = nullptr;
}

TEST_F(GfxDeviceTest, FrameStatsResetSaveAndRestoreByGroup)
{
  GfxDeviceStats& stats = Device().GetFrameStats();
  stats.AddDrawCall(10, 30);
  EXPECT_EQ(0, stats.GetDrawStats().calls) << "counters stay still while timing is off";
  Device().BeginFrameStats();
  stats.AddDrawCall(10, 30);
  stats.AddUploadVBO(64);
  stats.AddShadows(2, 5);
  Device().EndFrameStats();
  // Added after the timing ended, so it must not count: the calls stay at 1 and the triangles at
  // 10.
  stats.AddDrawCall(10, 30);
  EXPECT_EQ(1, stats.GetDrawStats().calls);
  EXPECT_EQ(10, stats.GetDrawStats().trisSent);
  Device().SaveFrameStats();
  // The reset clears the live counters in all three groups but leaves the saved copy, from which
  // they come back below.
  Device().ResetFrameStats();
  EXPECT_EQ(0, stats.GetDrawStats().calls);
  EXPECT_EQ(0, stats.GetUploadStats().vboUploadBytes);
  EXPECT_EQ(0, stats.GetShadowStats().shadowCount);
  EXPECT_GE(stats.GetFrameTime(), 0.0f);
  Device().RestoreFrameStats();
  EXPECT_EQ(1, stats.GetDrawStats().calls);
  EXPECT_EQ(64, stats.GetUploadStats().vboUploadBytes);
  EXPECT_EQ(2, stats.GetShadowStats().shadowCount);
}

TEST(GfxDeviceStats, ScreenMemoryTreatsNoSamplesAsOne)
{
  GfxDeviceStats stats;
  EXPECT_EQ(49152, stats.GetScreenBytes());
  // The three sizes are bytes per pixel for colour, front buffer and depth. Colour and depth are
  // multiplied by the samples and the front buffer is not, so no samples or one gives 800 * 600 *
  // (8 + 4), and four give 800 * 600 * 36.
  stats.SetScreenParams(800, 600, 4, 4, 4, 0);
  const int64_t none = stats.GetScreenBytes();
  stats.SetScreenParams(800, 600, 4, 4, 4, 1);
  EXPECT_EQ(none, stats.GetScreenBytes());
  EXPECT_EQ(800 * 600 * 12, none);
  stats.SetScreenParams(800, 600, 4, 4, 4, 4);
  EXPECT_EQ(int64_t(800) * 600 * (8 * 4 + 4), stats.GetScreenBytes());
  // Large multisampled screens do not wrap.
  stats.SetScreenParams(16384, 16384, 8, 4, 8, 8);
  // The result is 268435456 * 132 = 35433480192 bytes, far beyond 32 bits, so the multiplication
  // has to be done in 64 bits from the start.
  EXPECT_EQ(int64_t(16384) * 16384 * (16 * 8 + 4), stats.GetScreenBytes());
}

// The screen manager reports colour, front-buffer and depth bytes; colour
// and depth are multisampled, the front buffer is not.
TEST_F(GfxDeviceTest, ScreenFiguresReachTheStatisticsInTheirPlaces)
{
  FrameBufferFigures figures;
  // The three sizes differ so that a swap shows: the right order gives (4 + 3) * 4 + 2 = 30 bytes
  // per pixel, while exchanging front and depth would give 27.
  figures.colorBytes = 4;
  figures.frontBytes = 2;
  figures.depthBytes = 3;
  figures.samples = 4;
  ASSERT_NE(nullptr, GetScreenGfxHooks().setFrameBufferStatistics);
  GetScreenGfxHooks().setFrameBufferStatistics(100, 10, figures);
  EXPECT_EQ(int64_t(100) * 10 * ((4 + 3) * 4 + 2), Device().GetFrameStats().GetScreenBytes());
}

TEST(GfxDeviceStates, RecordsCompareWholeIncludingTheTrailingField)
{
  GfxBlendState a, b;
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a.IsBlendingDisabled());
  // The trailing field takes part in the comparison. Leaving it at a stray value would make two
  // otherwise equal states count as different.
  b.reserved = 1;
  EXPECT_FALSE(a == b);
  GfxBlendState copy = b;
  EXPECT_TRUE(copy == b);
  b.reserved = 0;
  b.srcBlend = kBlendSrcAlpha;
  b.dstBlend = kBlendOneMinusSrcAlpha;
  EXPECT_FALSE(b.IsBlendingDisabled());

  GfxDepthState off;
  off.depthFunc = kFuncDisabled;
  EXPECT_FALSE(off.IsDepthTestEnabled());
  GfxDepthState always;
  // A test that always passes is still enabled, so it must stay distinct from the disabled
  // function, both in the query and in the comparison.
  always.depthFunc = kFuncAlways;
  EXPECT_TRUE(always.IsDepthTestEnabled());
  EXPECT_FALSE(off == always);

  GfxStencilState s1, s2;
  // Only the back-face operation differs, so a comparison limited to the front-face fields would
  // miss it.
  s2.stencilPassOpBack = kStencilOpReplace;
  EXPECT_FALSE(s1 == s2);
  GfxFogParams f1, f2;
  f2.mode = kFogUnknown;
  EXPECT_FALSE(f1 == f2);
}

TEST_F(GfxDeviceTest, TexEnvDataBindsTransformOnlyOnTheFirstEightUnits)
{
  GlazeKit::TexEnvData data {};
  data.textureID = TextureID(5);
  data.bias = -0.5f;
  // One integer packs the texture dimension, the generation mode shifted above it and the bit that
  // marks the matrix as identity. The code under test has to separate them again.
  data.flags = kTexDimCUBE | (kTexGenCubeReflect << GlazeKit::kTexEnvFlagTexGenShift) | GlazeKit::kTexEnvFlagIdentityMatrix;
  std::copy(kIdentity, kIdentity + 16, data.matrix);
  ApplyTexEnvData(0, data);
  // Unit 9 lies past the units that have a transform. It still gets its texture and bias, so two
  // calls are recorded where unit 0 records three.
  ApplyTexEnvData(9, data);
  const std::vector<std::string> expected = {
    "SetTexture 0 tex5 4", "SetTextureTransform 0 4 4 true [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]", "SetTextureBias 0 -0.5",
    "SetTexture 9 tex5 4", "SetTextureBias 9 -0.5"};
  EXPECT_EQ(expected, Device().Calls());
}

TEST(GfxDeviceFunctions, VolumeAndCubeTexturesNeedTheirCapability)
{
  ASSERT_TRUE(ApplyGraphicsCapsProfile("default"));
  EXPECT_TRUE(IsTextureDimensionSupported(kTexDim2D, kTexGenNone));
  EXPECT_FALSE(IsTextureDimensionSupported(kTexDim3D, kTexGenNone));
  EXPECT_FALSE(IsTextureDimensionSupported(kTexDimCUBE, kTexGenCubeReflect));
  ASSERT_TRUE(ApplyGraphicsCapsProfile("d3d9-sm3"));
  EXPECT_TRUE(IsTextureDimensionSupported(kTexDim3D, kTexGenNone));
  EXPECT_TRUE(IsTextureDimensionSupported(kTexDimCUBE, kTexGenNone));
  // This test has no fixture to clean up after it, so it puts the default profile back itself.
  ASSERT_TRUE(ApplyGraphicsCapsProfile("default"));
}

TEST_F(GfxDeviceTest, OpenGLProgramsNeedTheirProgramCapability)
{
  // Adds nothing but a public constructor, so the answers below come from the base class.
  class Program : public GpuProgram
  {
  public:
    explicit Program(GpuProgramType type) : GpuProgram(type) {}
  };
  Program vertex(kShaderVertex), fragment(kShaderFragment), third(kShaderThirdKind);
  EXPECT_TRUE(vertex.IsSupported()) << "every renderer but OpenGL takes them";
  // An explicit mark overrides the renderer's answer and can be taken back again.
  vertex.SetNotSupported(true);
  EXPECT_FALSE(vertex.IsSupported());
  vertex.SetNotSupported(false);
  // The program objects are kept while the renderer changes beneath them, so their support has to
  // be worked out at each query and not stored at construction.
  Install(kGfxRendererOpenGL, true);
  EXPECT_FALSE(vertex.IsSupported());
  EXPECT_FALSE(fragment.IsSupported());
  EXPECT_FALSE(third.IsSupported());
  GetGraphicsCaps().hasVertexPrograms = true;
  GetGraphicsCaps().hasFragmentPrograms = true;
  EXPECT_TRUE(vertex.IsSupported());
  EXPECT_TRUE(fragment.IsSupported());
  // No capability covers the third kind on OpenGL, so it stays unsupported with both flags set.
  EXPECT_FALSE(third.IsSupported());
}
