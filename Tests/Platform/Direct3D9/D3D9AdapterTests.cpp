/*
 * Checks what the Direct3D 9 adapter reports before and while a device is made: which device types
 * exist, what each profile answers, and how display modes are listed. The chosen profile is a
 * setting outside the Direct3D object, read when the object is made, so a test sets it first and
 * creates the object afterwards. A small holder releases the object at the end of each test or
 * loop round.
 */
#include <gtest/gtest.h>
#include <cstring>
#include "Platform/Direct3D9/D3D9Reference.h"

namespace
{
// Releases the interface when the scope ends, also when an ASSERT leaves the test early.
struct Direct3D
{
  Direct3D() : d3d(Direct3DCreate9(D3D_SDK_VERSION)) {}
  ~Direct3D() { d3d->Release(); }
  IDirect3D9* d3d;
};
}

// Like a machine without acceleration: no hardware device answers, while the
// reference type does.
TEST(D3D9Adapter, OnlyTheReferenceDeviceTypeExists)
{
  Direct3D d3d;
  D3DCAPS9 caps;
  IDirect3DDevice9* device = nullptr;
  // Value-initialised to zero, so only the fields that matter are set; the window handle is a
  // made-up non-null value.
  D3DPRESENT_PARAMETERS parameters{};
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.Windowed = TRUE;
  parameters.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(1));
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d.d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE));
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d.d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps));
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d.d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, &device));
  EXPECT_EQ(nullptr, device);
  EXPECT_EQ(D3D_OK, d3d.d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE));
  ASSERT_EQ(D3D_OK, d3d.d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, 0, &parameters, &device));
  device->Release();
  EXPECT_EQ(nullptr, Direct3DCreate9(31)) << "only the SDK version this interface describes";
}

// Each profile answers with its own identifier, caps and format checks; the
// Direct3D object keeps the profile it was made with.
TEST(D3D9Adapter, ProfilesSetIdentifierCapsAndFormatChecks)
{
  struct Case
  {
    const char* profile;
    DWORD vendor;
    DWORD pixelShader;
    HRESULT floatTarget;
    HRESULT d24s8;
  } cases[] = {
    {"reference", 0x0000, D3DPS_VERSION(3, 0), D3D_OK, D3D_OK},
    {"sm2", 0x1002, D3DPS_VERSION(2, 0), D3DERR_NOTAVAILABLE, D3D_OK},
    {"fixed-function", 0x8086, 0, D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE},
  };
  EXPECT_EQ("reference", GetD3D9AdapterProfileName());
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.profile);
    ASSERT_TRUE(SetD3D9AdapterProfile(c.profile));
    Direct3D d3d;
    // Switched back before any question is asked, so the answers below show that the object kept
    // its own profile. It also leaves the default in place for later tests.
    SetD3D9AdapterProfile("reference");
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(D3D_OK, d3d.d3d->GetAdapterIdentifier(0, 0, &id));
    EXPECT_EQ(c.vendor, id.VendorId);
    EXPECT_NE(0u, std::strlen(id.Description));
    D3DCAPS9 caps;
    ASSERT_EQ(D3D_OK, d3d.d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps));
    EXPECT_EQ(c.pixelShader, caps.PixelShaderVersion);
    EXPECT_EQ(c.floatTarget, d3d.d3d->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                                        D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F));
    EXPECT_EQ(c.d24s8, d3d.d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8));
    EXPECT_LT(0u, d3d.d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8));
  }
  // A refused name leaves the current profile as it was.
  EXPECT_FALSE(SetD3D9AdapterProfile("no-such-adapter"));
  EXPECT_EQ("reference", GetD3D9AdapterProfileName());
}

TEST(D3D9Adapter, ModesAreEnumeratedWithinTheirCount)
{
  Direct3D d3d;
  UINT count = d3d.d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5);
  D3DDISPLAYMODE mode;
  // Modes are numbered from 0, so count - 1 is the last valid index and count itself is refused.
  ASSERT_EQ(D3D_OK, d3d.d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, count - 1, &mode));
  EXPECT_EQ(D3DFMT_R5G6B5, mode.Format);
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d.d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, count, &mode));
  // There is a single adapter, number 0, so adapter 1 is an invalid call.
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d.d3d->CheckDeviceType(1, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE));
}
