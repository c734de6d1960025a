#include <gtest/gtest.h>
#include <string>
#include "Platform/Direct3D9/D3D9Reference.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Tests/Support/FakeModuleLoader.h"

namespace
{
IDirect3D9* NoDirect3D(UINT)
{
  return nullptr;
}

// Initialises with standard output (the log) captured.
bool Initialize(int32_t deviceType, std::string& output)
{
  testing::internal::CaptureStdout();
  bool result = InitializeD3D(deviceType);
  output = testing::internal::GetCapturedStdout();
  return result;
}
}

// Every way the context can find no usable Direct3D 9 says why in the log and
// leaves nothing behind.
TEST(D3D9Context, EachMissingPieceIsLoggedAndFails)
{
  struct Case
  {
    const char* entry;  // what "d3d9.dll" exports as Direct3DCreate9, if it exists at all
    int32_t deviceType;
    const char* line;
  } cases[] = {
    {nullptr, D3DDEVTYPE_REF, "d3d: no D3D9 installed\n"},
    {"", D3DDEVTYPE_REF, "d3d: Direct3DCreate9 not found\n"},
    {"none", D3DDEVTYPE_REF, "d3d: no 9.0c available\n"},
    {"real", D3DDEVTYPE_HAL, "d3d: no support for this device type (accelerated/ref)\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.line);
    FakeModuleLoader loader;
    if (c.entry != nullptr)
      loader.Handle("d3d9.dll");
    if (c.entry != nullptr && std::string(c.entry) == "none")
      loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&NoDirect3D));
    if (c.entry != nullptr && std::string(c.entry) == "real")
      loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9));
    std::string output;
    EXPECT_FALSE(Initialize(c.deviceType, output));
    EXPECT_EQ(c.line, output);
    EXPECT_EQ(nullptr, GetD3DObject());
  }
}

// The reference device type initialises, with the format combinations of the
// adapter profile; an adapter index past the count falls back to adapter 0.
TEST(D3D9Context, TheReferenceTypeEnumeratesTheProfilesCombinations)
{
  FakeModuleLoader loader;
  loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9));
  gAdapterIndex = 1;
  std::string output;
  ASSERT_TRUE(Initialize(D3DDEVTYPE_REF, output)) << output;
  gAdapterIndex = 0;
  EXPECT_EQ(0u, GetD3DAdapter());
  EXPECT_EQ(D3DFMT_X8R8G8B8, GetD3DDefaultDisplayFormat());
  const std::vector<D3D9DeviceCombo>& combos = GetD3DDeviceCombos();
  ASSERT_FALSE(combos.empty());
  // First the full-screen, then the windowed combination of X8R8G8B8 with an
  // A8R8G8B8 back buffer; depth formats in preference order.
  EXPECT_EQ(D3DFMT_X8R8G8B8, combos[0].adapterFormat);
  EXPECT_EQ(D3DFMT_A8R8G8B8, combos[0].backBufferFormat);
  EXPECT_FALSE(combos[0].windowed);
  EXPECT_TRUE(combos[1].windowed);
  EXPECT_EQ((std::vector<D3DFORMAT>{D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32}), combos[0].depthFormats);
  EXPECT_EQ((std::vector<D3DMULTISAMPLE_TYPE>{D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_NONMASKABLE,
                                              D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
                                              D3DMULTISAMPLE_8_SAMPLES}),
            combos[0].multisampleTypes);
  EXPECT_TRUE(combos[0].presentIntervalOne);
  EXPECT_TRUE(combos[0].presentImmediate);
  ShutdownD3D();
  EXPECT_EQ(nullptr, GetD3DObject());
  EXPECT_TRUE(GetD3DDeviceCombos().empty());
}

TEST(D3D9Context, ErrorTextsComeFromTheTableOrAreFormatted)
{
  EXPECT_STREQ("device lost", GetD3D9Error(D3DERR_DEVICELOST));
  EXPECT_STREQ("invalid call", GetD3D9Error(D3DERR_INVALIDCALL));
  EXPECT_STREQ("S_OK", GetD3D9Error(D3D_OK));
  EXPECT_STREQ("unknown error, code 0x88760001", GetD3D9Error(static_cast<HRESULT>(0x88760001u)));
}
