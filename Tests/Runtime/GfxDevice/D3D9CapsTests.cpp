/*
 * Runs the Direct3D 9 capability detection against the reference implementation and checks the
 * resulting caps and log text. A fake module loader supplies Direct3DCreate9, an adapter profile
 * decides what the adapter reports, and the caps are then filled from it into the global
 * GraphicsCaps. Profile, context and caps are global state, so the fixture puts them back after
 * each test. The format helpers at the end need neither the fixture nor a context.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Platform/Direct3D9/D3D9Reference.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Caps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Tests/Support/FakeModuleLoader.h"

namespace
{
// The context over the reference implementation with one adapter profile.
class D3D9Caps : public ::testing::Test
{
protected:
  // The entry has to exist before InitializeD3D runs, since that is where the context looks for
  // Direct3DCreate9.
  void SetUp() override { m_Loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9)); }
  void TearDown() override
  {
    // The context goes first, while its profile is still the one it was made with; the profile and
    // caps are then reset so that no values reach the next test.
    ShutdownD3D();
    SetD3D9AdapterProfile("reference");
    GetGraphicsCaps() = GraphicsCaps();
  }

  // Fills the caps for the profile with the memory its adapter reports; the
  // log lines written meanwhile.
  std::string FillFor(const char* profile)
  {
    // The profile is selected before the context is initialised, because the adapter is queried
    // from then on. EXPECT is used instead of ASSERT since a function that returns a string cannot
    // use the fatal form.
    EXPECT_TRUE(SetD3D9AdapterProfile(profile));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(InitializeD3D(D3DDEVTYPE_REF));
    // The memory size is passed in from the profile, which lets a row test the memory rules
    // without depending on the machine that runs the test.
    FillD3D9Caps(GetD3DObject(), GetD3DAdapter(), D3DDEVTYPE_REF, int32_t(GetD3D9AdapterProfileVideoMemoryMB()),
                 "profile");
    return testing::internal::GetCapturedStdout();
  }

  FakeModuleLoader m_Loader;
};

bool Has(const std::string& log, const std::string& line)
{
  return log.find(line) != std::string::npos;
}
}

// One row per vendor case: what the workarounds and the memory rules leave,
// and which of their messages they write.
TEST_F(D3D9Caps, VendorWorkaroundsAndMemoryRulesByProfile)
{
  const char* const kCubemap = "D3D: disabling render to cubemap on pre-GeForce6\n";
  const char* const kShadows = "D3D: disabling shadows on pre-GeForce6\n";
  const char* const kFullscreenAA = "D3D: disabling fullscreen AA (buggy pre-GeForce6 driver)\n";
  const char* const kIntel1024 = "D3D: forcing max. texture size of 1024 on old Intel cards\n";
  const char* const kIntel512 = "D3D: forcing max. render texture size of 512 on buggy Intel driver\n";
  const char* const kCard32 = "D3D: forcing max. texture size of 1024 and RT size of 512 (32MB card)\n";
  const char* const kCard16 = "D3D: forcing max. texture size of 1024, turning off render textures (16MB card)\n";
  const char* const kLowPS2 = "D3D: VRAM amount suspiciously low (less than 32MB for PS2.0 card)\n";
  const char* const kSiS = "D3D: disabling ps2.0 due to SiS bugs\n";
  const char* const kS3 = "D3D: disable render textures on old S3 card\n";
  // Each row is checked against this whole list, so a message that appears without being expected
  // fails as well as one that is missing.
  const std::vector<const char*> allMessages = {kCubemap, kShadows, kFullscreenAA, kIntel1024, kIntel512,
                                                kCard32,  kCard16,  kLowPS2,       kSiS,      kS3};
  // Neighbouring rows mark the edges of a rule. The two Intel rows 3750 and 3751 both limit
  // textures to 1024, but only the first also limits render textures to 512. A size limit can
  // stand beside a disabled feature: "s3-old" has no render textures and still reports 512. For
  // "intel-ps2-4mb" the low-memory message goes with a final amount of 32.
  struct Case
  {
    const char* profile;
    const char* vendor;
    int32_t shader;
    int32_t maxTexture;
    int32_t maxRenderTexture;
    bool renderTextures;
    bool fragmentPrograms;
    bool nativeShadows;
    bool noFullscreenAA;
    float videoMemory;
    std::vector<const char*> messages;
  } cases[] = {
    {"nvidia-ps2-old-driver", "NVIDIA", 20, 2048, 2048, true, true, false, true, 128,
     {kCubemap, kShadows, kFullscreenAA}},
    {"nvidia-ps2-new-driver", "NVIDIA", 20, 2048, 2048, true, true, false, false, 128, {kCubemap, kShadows}},
    {"intel-ps1-3750", "Intel", 7, 1024, 512, true, false, false, false, 64, {kIntel1024, kIntel512}},
    {"intel-ps1-3751", "Intel", 7, 1024, 1024, true, false, false, false, 64, {kIntel1024}},
    {"intel-ps2-4mb", "Intel", 20, 2048, 2048, true, true, false, false, 32, {kLowPS2}},
    {"matrox-24mb", "Matrox", 7, 1024, 512, true, false, false, false, 24, {kCard32}},
    {"unknown-16mb", "Unknown (ID=1b1b)", 7, 1024, 1024, false, false, false, false, 16, {kCard16}},
    {"sis", "SIS", 10, 2048, 2048, true, false, false, false, 64, {kSiS}},
    {"s3-old", "S3", 7, 1024, 512, false, false, false, false, 32, {kS3, kCard32}},
    {"ati-resz", "ATI", 30, 8192, 8192, true, true, true, false, 512, {}},
    {"sm3", "NVIDIA", 30, 8192, 8192, true, true, true, false, 512, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.profile);
    const std::string log = FillFor(c.profile);
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_EQ(c.vendor, caps.vendorString);
    EXPECT_EQ(c.shader, caps.shaderCaps);
    EXPECT_EQ(c.maxTexture, caps.maxTextureSize);
    EXPECT_EQ(c.maxRenderTexture, caps.maxRenderTextureSize);
    EXPECT_EQ(c.renderTextures, caps.hasRenderToTexture);
    EXPECT_EQ(c.fragmentPrograms, caps.hasFragmentPrograms);
    EXPECT_EQ(c.nativeShadows, caps.hasNativeShadowMap);
    EXPECT_EQ(c.noFullscreenAA, caps.driverBugs[kD3D9BugNoFullscreenAA]);
    EXPECT_EQ(c.videoMemory, caps.videoMemoryMB);
    for (const char* message : allMessages)
    {
      bool expected = false;
      // This compares pointers, not text. It works because both lists are built from the same
      // named constants; a literal written directly into a row would not be reliably matched.
      for (const char* wanted : c.messages)
        expected = expected || wanted == message;
      EXPECT_EQ(expected, Has(log, message)) << message << log;
    }
  }
  // The pre-GeForce6 part also loses depth render textures; the ATI part with
  // RESZ reads INTZ slowly.
  FillFor("nvidia-ps2-old-driver");
  // The loop left the caps of its last row behind, so the old NVIDIA profile had to be filled
  // again before these checks.
  EXPECT_FALSE(GetGraphicsCaps().supportsRenderTextureFormat[1]);
  EXPECT_FALSE(GetGraphicsCaps().hasNativeDepthTexture);
  const std::string ati = FillFor("ati-resz");
  EXPECT_TRUE(GetGraphicsCaps().d3d.slowINTZ);
  EXPECT_TRUE(Has(ati, "INTZ=1 RAWZ=0 NULL=0 RESZ=1 SlowINTZ=1\n")) << ati;
}

// The reference device names itself and has 128 MB, whatever the system has;
// the log block is the one the player writes at start-up.
TEST_F(D3D9Caps, TheReferenceDeviceDescribesItself)
{
  testing::internal::CaptureStdout();
  ASSERT_TRUE(InitializeD3D(D3DDEVTYPE_REF));
  // No profile is chosen in this test, so it relies on "reference" being the current one, which is
  // what TearDown restores.
  InitD3D9Caps();
  const std::string log = testing::internal::GetCapturedStdout();
  const GraphicsCaps& caps = GetGraphicsCaps();
  EXPECT_EQ("REF on Brimo Reference Rasterizer", caps.rendererString);
  EXPECT_EQ("REFERENCE", caps.vendorString);
  // Position 0 means that nothing may be logged before this block. The expected text stops after
  // "Shader=30 ", which leaves the rest of the caps line unchecked.
  EXPECT_EQ(0, log.find("Direct3D:\n    Version:  Direct3D 9.0c [d3d9ref.dll 9.0.0.1]\n"
                        "    Renderer: REF on Brimo Reference Rasterizer\n    Vendor:   REFERENCE\n"
                        "    VRAM:     128 MB (via )\n    Caps:     Shader=30 "))
    << log;
}

TEST(D3D9Utils, BitsPerPixelOfFormats)
{
  // Block-compressed formats count the average per pixel: a 4 x 4 block has 16 pixels, so the 8
  // bytes of DXT1 give 64 / 16 = 4 bits and the 16 bytes of DXT5 give 8.
  const struct
  {
    D3DFORMAT format;
    int32_t bits;
  } cases[] = {{D3DFMT_UNKNOWN, 0}, {kD3DFmtNULL, 0},   {D3DFMT_A8R8G8B8, 32},      {kD3DFmtINTZ, 32},
               {D3DFMT_D16, 16},    {kD3DFmtDF16, 16},  {D3DFMT_DXT5, 8},           {D3DFMT_A16B16G16R16F, 64},
               {D3DFMT_A32B32G32R32F, 128}, {D3DFMT_DXT1, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(c.bits, GetBitsPerPixelFromD3DFormat(c.format)) << c.format;
  testing::internal::CaptureStdout();
  // An unknown format is counted as 32 bits and logged with its code in hexadecimal, so callers
  // still get a usable size.
  EXPECT_EQ(32, GetBitsPerPixelFromD3DFormat(0x1234));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Unknown D3D format 1234")) << log;
  // Only the stencil part counts: 8 of the 32 bits in D24S8, and none in D16.
  EXPECT_EQ(8, GetStencilBitsFromD3DFormat(D3DFMT_D24S8));
  EXPECT_EQ(0, GetStencilBitsFromD3DFormat(D3DFMT_D16));
}
