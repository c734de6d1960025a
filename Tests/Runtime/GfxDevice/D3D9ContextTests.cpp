/*
 * Tests how the Direct3D 9 context starts, enumerates format combinations, picks a device format
 * and shuts down, along with its error texts and its memory limit for anti-aliasing. Start-up is
 * driven through a fake module loader whose Direct3DCreate9 can be absent, return null, return the
 * reference implementation or return a scripted adapter. Results are read from the context's
 * global getters and from the captured log. Since that state is global, each test that starts the
 * context successfully ends it with ShutdownD3D.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include "Platform/Direct3D9/D3D9Reference.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Tests/Support/D3D9DeviceFixture.h"
#include "Tests/Support/FakeModuleLoader.h"

namespace
{
// Stands for an installed library that cannot supply the requested interface.
IDirect3D9* NoDirect3D(UINT)
{
  return nullptr;
}

// Initialises with standard output (the log) captured.
bool Initialize(int32_t deviceType, std::string& output)
{
  testing::internal::CaptureStdout();
  bool result = InitializeD3D(deviceType);
  // The log is handed back on failure too, which is when most of the callers compare it.
  output = testing::internal::GetCapturedStdout();
  return result;
}
}

// Every way the context can find no usable Direct3D 9 says why in the log and
// leaves nothing behind.
TEST(D3D9Context, EachMissingPieceIsLoggedAndFails)
{
  // Each row gets one step further than the one before: no module, a module without the export, an
  // export that returns null, and finally a working object that lacks the requested device type.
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
    // A new loader for each row keeps the exports of one row from helping the next.
    FakeModuleLoader loader;
    if (c.entry != nullptr)
      loader.Handle("d3d9.dll");
    if (c.entry != nullptr && std::string(c.entry) == "none")
      loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&NoDirect3D));
    if (c.entry != nullptr && std::string(c.entry) == "real")
      loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9));
    std::string output;
    EXPECT_FALSE(Initialize(c.deviceType, output));
    // The whole output is compared, so a failure must log exactly this one line.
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
  // The index is global and was needed only during initialisation, so it is put back for the tests
  // that follow.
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
  // The order matters, because it expresses preference: formats with 24-bit depth come first, and
  // D16 stands before D32.
  EXPECT_EQ((std::vector<D3DFORMAT>{D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32}), combos[0].depthFormats);
  EXPECT_EQ((std::vector<D3DMULTISAMPLE_TYPE>{D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_NONMASKABLE,
                                              D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
                                              D3DMULTISAMPLE_8_SAMPLES}),
            combos[0].multisampleTypes);
  EXPECT_TRUE(combos[0].presentIntervalOne);
  EXPECT_TRUE(combos[0].presentImmediate);
  // Shutdown has to release the object and also empty the combination list, or a later start could
  // see formats of another adapter.
  ShutdownD3D();
  EXPECT_EQ(nullptr, GetD3DObject());
  EXPECT_TRUE(GetD3DDeviceCombos().empty());
}

TEST(D3D9Context, ErrorTextsComeFromTheTableOrAreFormatted)
{
  EXPECT_STREQ("device lost", GetD3D9Error(D3DERR_DEVICELOST));
  EXPECT_STREQ("invalid call", GetD3D9Error(D3DERR_INVALIDCALL));
  EXPECT_STREQ("S_OK", GetD3D9Error(D3D_OK));
  // A code missing from the table is shown in hexadecimal. The cast is needed because the value
  // does not fit a signed HRESULT as a positive number.
  EXPECT_STREQ("unknown error, code 0x88760001", GetD3D9Error(static_cast<HRESULT>(0x88760001u)));
}

namespace
{
// An adapter that answers from a script: its modes, desktop format, the
// (adapter, back-buffer) pairs it accepts and its presentation intervals.
// It offers D24S8 depth, no multisampling, and makes no device.
class ScriptedDirect3D final : public IDirect3D9
{
public:
  std::vector<D3DDISPLAYMODE> modes;
  D3DFORMAT desktop = D3DFMT_X8R8G8B8;
  // Display format first, back-buffer format second. The desktop format paired with itself is
  // accepted without being listed here.
  std::vector<std::pair<D3DFORMAT, D3DFORMAT>> pairs;
  DWORD intervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;

  // Reference counts are not kept, because the test owns the object on its stack and a release
  // must not delete it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9* id) override
  {
    *id = D3DADAPTER_IDENTIFIER9{};
    std::snprintf(id->Description, sizeof(id->Description), "Scripted");
    return D3D_OK;
  }
  // Count and enumeration use the same filter, so a mode number is an index among the modes of
  // that format and not into the full list.
  UINT GetAdapterModeCount(UINT, D3DFORMAT format) override { return UINT(ModesOf(format).size()); }
  HRESULT EnumAdapterModes(UINT, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override
  {
    *out = ModesOf(format).at(mode);
    return D3D_OK;
  }
  HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* out) override
  {
    *out = {1024, 768, 60, desktop};
    return D3D_OK;
  }
  HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT adapterFormat, D3DFORMAT backBuffer, BOOL) override
  {
    // The display and back-buffer formats must both be the desktop format here; other combinations
    // have to be in the script.
    if (adapterFormat == desktop && backBuffer == desktop)
      return D3D_OK;
    for (const auto& pair : pairs)
      if (pair.first == adapterFormat && pair.second == backBuffer)
        return D3D_OK;
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE, D3DFORMAT format) override
  {
    // Only a query for exactly the depth-stencil usage succeeds, so D24S8 is the one depth format
    // that enumeration can find.
    return usage == D3DUSAGE_DEPTHSTENCIL && format == D3DFMT_D24S8 ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE samples,
                                     DWORD* quality) override
  {
    if (quality != nullptr)
      *quality = 1;
    return samples == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
  HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* caps) override
  {
    *caps = D3DCAPS9{};
    caps->PresentationIntervals = intervals;
    return D3D_OK;
  }
  // Failing here ends device creation after the parameters have been chosen, so the tests can read
  // the choice without a real device.
  HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9** device) override
  {
    *device = nullptr;
    return D3DERR_NOTAVAILABLE;
  }

private:
  std::vector<D3DDISPLAYMODE> ModesOf(D3DFORMAT format) const
  {
    std::vector<D3DDISPLAYMODE> found;
    for (const D3DDISPLAYMODE& mode : modes)
      if (mode.Format == format)
        found.push_back(mode);
    return found;
  }
};

// Direct3DCreate9 is a plain function with no room for a test object, so the current adapter is
// passed to it through this global.
ScriptedDirect3D* gScripted = nullptr;
IDirect3D9* CreateScripted(UINT)
{
  return gScripted;
}

// A current null device for the context to report the target height to.
GfxDevice* CreateNullGfxDeviceQuietly()
{
  testing::internal::CaptureStdout();
  // The capture around this call keeps the start-up output of the null device out of the test log.
  SetGfxDevice(CreateNullGfxDevice());
  testing::internal::GetCapturedStdout();
  return &GetGfxDevice();
}

void DestroyNullGfxDeviceQuietly(GfxDevice*)
{
  DestroyGfxDevice();
  // The caps are global and outlive the device, so they are reset separately.
  GetGraphicsCaps() = GraphicsCaps();
}
}

// Enumeration and the format choice over scripted adapters: the hardware
// type, so a device that cannot be made only returns false, and the choice
// stays readable in the present parameters.
TEST(D3D9Context, FormatChoiceOverScriptedAdapters)
{
  // The first four members after the name are the script and the next two are the request; the
  // rest is what must come out. In the last row, the window runs on an R5G6B5 desktop while the
  // only mode and listed pair are X8R8G8B8, so the choice falls back to an R5G6B5 back buffer, D16
  // and the default interval.
  struct Case
  {
    const char* name;
    std::vector<D3DDISPLAYMODE> modes;
    D3DFORMAT desktop;
    std::vector<std::pair<D3DFORMAT, D3DFORMAT>> pairs;
    DWORD intervals;
    bool fullscreen;
    int32_t vSync;
    // When false, the row ends after the display format check, and its remaining expectations are
    // placeholders.
    bool initializes;
    D3DFORMAT defaultDisplay;
    D3DFORMAT backBuffer;
    D3DFORMAT depth;
    UINT interval;
  } cases[] = {
    {"modes below 512 x 384 are skipped",
     {{320, 240, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_R5G6B5}}, D3DFMT_R5G6B5,
     {{D3DFMT_R5G6B5, D3DFMT_R5G6B5}}, D3DPRESENT_INTERVAL_ONE, false, 1, true, D3DFMT_R5G6B5, D3DFMT_R5G6B5,
     D3DFMT_D24S8, D3DPRESENT_INTERVAL_ONE},
    {"no usable mode: the display format falls back to 22", {{500, 600, 60, D3DFMT_R5G6B5}}, D3DFMT_R5G6B5, {}, 0,
     false, 0, false, D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, 0},
    {"the first of equal scores wins", {{800, 600, 60, D3DFMT_X8R8G8B8}}, D3DFMT_R5G6B5,
     {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}, {D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10}}, D3DPRESENT_INTERVAL_IMMEDIATE, true,
     0, true, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DPRESENT_INTERVAL_IMMEDIATE},
    {"vertical sync without interval one gives the default interval", {{800, 600, 60, D3DFMT_X8R8G8B8}},
     D3DFMT_X8R8G8B8, {{D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8}}, D3DPRESENT_INTERVAL_IMMEDIATE, false, 1, true,
     D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DPRESENT_INTERVAL_DEFAULT},
    {"no match: desktop back buffer and D16", {{800, 600, 60, D3DFMT_X8R8G8B8}}, D3DFMT_R5G6B5,
     {{D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8}}, D3DPRESENT_INTERVAL_ONE, false, 1, true, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
     D3DFMT_D16, D3DPRESENT_INTERVAL_DEFAULT},
  };
  GfxDevice* gfx = CreateNullGfxDeviceQuietly();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, the adapter lives until the end of the row and so is still there
    // when ShutdownD3D lets go of it.
    ScriptedDirect3D scripted;
    scripted.modes = c.modes;
    scripted.desktop = c.desktop;
    scripted.pairs = c.pairs;
    scripted.intervals = c.intervals;
    gScripted = &scripted;
    FakeModuleLoader loader;
    loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&CreateScripted));
    std::string output;
    EXPECT_EQ(c.initializes, Initialize(D3DDEVTYPE_HAL, output)) << output;
    // The default display format is checked even when initialisation fails, since the fallback
    // must be readable then too.
    EXPECT_EQ(c.defaultDisplay, GetD3DDefaultDisplayFormat());
    if (c.initializes)
    {
      int32_t colorBytes, frontBytes, depthBytes, samples;
      testing::internal::CaptureStdout();
      EXPECT_FALSE(InitializeOrResetD3DDevice(*gfx, D3D9TestWindow(), 640, 480, 60, c.fullscreen, c.vSync, 0, colorBytes,
                                              frontBytes, depthBytes, samples));
      output = testing::internal::GetCapturedStdout();
      // The text in brackets is the message for D3DERR_NOTAVAILABLE, the code that the scripted
      // CreateDevice returns.
      EXPECT_NE(std::string::npos, output.find("d3d: failed to create device [queried technique not available]\n"))
        << output;
      EXPECT_EQ(c.backBuffer, GetD3DPresentParameters().BackBufferFormat);
      EXPECT_EQ(c.depth, GetD3DDepthFormat());
      EXPECT_EQ(c.interval, GetD3DPresentParameters().PresentationInterval);
      // The size is reported although no device was made: an R5G6B5 back buffer has 16 bits, so 2
      // bytes are expected.
      EXPECT_EQ(GetBitsPerPixelFromD3DFormat(c.backBuffer) / 8, colorBytes);
    }
    ShutdownD3D();
    gScripted = nullptr;
  }
  DestroyNullGfxDeviceQuietly(gfx);
}

// The multisample count the video memory allows.
TEST(D3D9Context, AntiAliasingIsClampedToVideoMemory)
{
  GraphicsCaps saved = GetGraphicsCaps();
  GetGraphicsCaps().videoMemoryMB = 256.0f;
  GetGraphicsCaps().hasMultiSample = true;
  // At 1920 x 1080, 4 bytes per pixel make 8,294,400 bytes, nearly 8 MB, and eight samples raise
  // one such buffer to about 63 MB. With 256 MB the request for 8 is lowered to 4 and not dropped
  // altogether.
  EXPECT_EQ(4, ClampAntiAliasingToVideoMemory(1920, 1080, 4, 4, 4, 8));
  // A single sample is no anti-aliasing, so it is returned as 0.
  EXPECT_EQ(0, ClampAntiAliasingToVideoMemory(1920, 1080, 4, 4, 4, 1));
  GetGraphicsCaps().videoMemoryMB = 32.0f;
  EXPECT_EQ(0, ClampAntiAliasingToVideoMemory(1920, 1080, 4, 4, 4, 2));
  GetGraphicsCaps().videoMemoryMB = 256.0f;
  GetGraphicsCaps().hasMultiSample = false;
  // The small size and ample memory leave the missing multisample support as the only reason for
  // 0.
  EXPECT_EQ(0, ClampAntiAliasingToVideoMemory(640, 480, 4, 4, 4, 4));
  GetGraphicsCaps() = saved;
}

// Unknown codes are formatted per thread: another thread's text does not
// overwrite this one's.
TEST(D3D9Context, UnknownErrorTextsBelongToTheirThread)
{
  const char* mine = GetD3D9Error(static_cast<HRESULT>(0x88760001u));
  std::string theirs;
  // The other thread's text is copied into a string while that thread still runs, because its
  // buffer may end with it.
  std::thread other([&] { theirs = GetD3D9Error(static_cast<HRESULT>(0x88760002u)); });
  other.join();
  // The pointer was taken before the other thread formatted its code; with one shared buffer it
  // would now read 0x88760002.
  EXPECT_STREQ("unknown error, code 0x88760001", mine);
  EXPECT_EQ("unknown error, code 0x88760002", theirs);
}
