/*
 * Turns what Direct3D 9 reports about one adapter into the engine's single GraphicsCaps record.
 * InitD3D9Caps takes the adapter, device type and memory figure from the context; FillD3D9Caps
 * then resets the record, copies the raw D3DCAPS9 into it, derives flags and limits, and runs the
 * format checks. Vendor and memory rules lower those results, and the size clamps and shader level
 * come after them so that both see the lowered values. The raw copy is used again later: device
 * creation reads it through GetD3D9CapsRecord, including a vertex shader version that a workaround
 * may have zeroed.
 */
#include "Runtime/GfxDevice/d3d/D3D9Caps.h"
#include <algorithm>
#include <cstring>
#include "PlatformDependent/Win/SystemInfo.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/Utilities/LogAssert.h"

// The whole structure is copied in and out with memcpy, so a block smaller than D3DCAPS9 would be
// overrun.
static_assert(sizeof(D3DCAPS9) <= sizeof(GraphicsCaps::D3D9::deviceCaps), "the caps record must fit its block");

namespace
{
struct VendorName
{
  uint32_t id;
  const char* name;
};
// Id 0 is also what a failed identifier query leaves behind, so such an adapter is reported as
// REFERENCE.
const VendorName kVendors[] = {{0x0000, "REFERENCE"},
                               {0x3D3D, "3dLabs"},
                               {0x102B, "Matrox"},
                               {0x5333, "S3"},
                               {0x1039, "SIS"},
                               {0x18CA, "XGI"},
                               {0x8086, "Intel"},
                               {0x1002, "ATI"},
                               {0x10DE, "NVIDIA"},
                               {0x1023, "Trident"},
                               {0x104A, "Imagination Technologies"},
                               {0x1106, "VIA/S3"},
                               {0x121A, "3dfx"},
                               {0x1AB8, "Parallels"},
                               {0x15AD, "VMWare"}};

constexpr uint32_t kVendorNVIDIA = 0x10DE;
constexpr uint32_t kVendorATI = 0x1002;
constexpr uint32_t kVendorSiS = 0x1039;
constexpr uint32_t kVendorIntel = 0x8086;
constexpr uint32_t kVendorS3 = 0x5333;

// Packs four 16-bit parts with the first one highest, so that a plain integer comparison orders
// versions part by part: 6, 14, 10, 9147 gives 0x0006000E000A23BB. A part above 65535 would spill
// into its neighbour.
uint64_t DriverVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
  return (uint64_t(a) << 48) | (uint64_t(b) << 32) | (uint64_t(c) << 16) | uint64_t(d);
}

void SetCapsRecord(const D3DCAPS9& record)
{
  std::memcpy(GetGraphicsCaps().d3d.deviceCaps, &record, sizeof(record));
}

// Fixes the adapter, device type and display format, so that callers vary just usage, resource
// type and format. The Direct3D pointer is borrowed without a reference and must outlive the
// checker.
class FormatChecker
{
public:
  FormatChecker(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT display)
    : m_D3D(d3d), m_Adapter(adapter), m_Type(type), m_Display(display)
  {
  }
  bool operator()(DWORD usage, D3DRESOURCETYPE resource, D3DFORMAT format) const
  {
    // Any result but D3D_OK, even another success code, counts as unsupported.
    return m_D3D->CheckDeviceFormat(m_Adapter, m_Type, m_Display, usage, resource, format) == D3D_OK;
  }

private:
  IDirect3D9* m_D3D;
  UINT m_Adapter;
  D3DDEVTYPE m_Type;
  D3DFORMAT m_Display;
};

void FillTextureFormats(GraphicsCaps& caps, const FormatChecker& check)
{
  for (int32_t format = 0; format <= 12; ++format)
  {
    const D3DFORMAT d3dFormat = GetD3D9TextureFormat(format);
    // A format with no Direct3D counterpart is marked unsupported without asking the device.
    const bool supported = d3dFormat != D3DFMT_UNKNOWN && check(0, D3DRTYPE_TEXTURE, d3dFormat);
    caps.supportsTextureFormat[format] = supported;
    caps.d3d.hasTextureFormat[format] = supported;
  }
  // Preference order is 5, then 2, then 7.
  caps.d3d.fallbackUploadFormat = caps.supportsTextureFormat[5] ? 5 : caps.supportsTextureFormat[2] ? 2 : 7;
  caps.hasS3TCCompression = check(0, D3DRTYPE_TEXTURE, D3DFMT_DXT1) && check(0, D3DRTYPE_TEXTURE, D3DFMT_DXT3) &&
                            check(0, D3DRTYPE_TEXTURE, D3DFMT_DXT5);
  caps.d3d.hasTextureFormatA8 = check(0, D3DRTYPE_TEXTURE, D3DFMT_A8);
  caps.d3d.hasTextureFormatL8 = check(0, D3DRTYPE_TEXTURE, D3DFMT_L8);
  caps.d3d.hasTextureFormatA8L8 = check(0, D3DRTYPE_TEXTURE, D3DFMT_A8L8);
  caps.d3d.hasTextureFormatL16 = check(0, D3DRTYPE_TEXTURE, D3DFMT_L16);
}

// One listed format that cannot be read as sRGB clears the whole result, since a single flag
// covers reading and writing. Writing is tested on A8R8G8B8 alone.
bool CheckSRGB(const FormatChecker& check)
{
  for (int32_t format : {3, 4, 5, 8, 10, 11, 12})
    if (!check(D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, GetD3D9TextureFormat(format)))
      return false;
  return check(D3DUSAGE_QUERY_SRGBWRITE, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8);
}

// Reads hasCubemaps, so the texture capability bits must be filled in first. Several entries
// combine earlier results, which fixes the order of the lines.
void FillRenderTextures(GraphicsCaps& caps, const D3DCAPS9& d3dCaps, const FormatChecker& check)
{
  caps.hasRenderToTexture = check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8);
  caps.supportsRenderTextureFormat[0] = caps.hasRenderToTexture;
  caps.supportsRenderTextureFormat[1] = check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F);
  caps.supportsRenderTextureFormat[2] = check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F);
  caps.supportsRenderTextureFormat[8] = false;
  caps.supportsRenderTextureFormat[10] = false;
  caps.hasRenderToCubemap = caps.hasRenderToTexture && caps.hasCubemaps;
  caps.hasTwoSidedStencil = (d3dCaps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) != 0;
  caps.hasStencilInDepthTexture = true;
  // A reported count of 0 becomes 1 and 8 becomes 4. Without blending after the pixel shader on
  // multiple targets, the count drops to 1.
  caps.maxMRTs = std::clamp(int32_t(d3dCaps.NumSimultaneousRTs), 1, 4);
  if ((d3dCaps.PrimitiveMiscCaps & D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING) == 0)
    caps.maxMRTs = 1;
  caps.supportsRenderTextureFormat[7] = caps.hasRenderToTexture;
  caps.supportsRenderTextureFormat[4] = check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5);
  caps.supportsRenderTextureFormat[5] = check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4);
  caps.supportsRenderTextureFormat[6] = check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A1R5G5B5);

  caps.d3d.hasDepthFormat16 = check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, kD3DFmtDF16);
  caps.d3d.hasDepthFormat24 = check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, kD3DFmtDF24);
  caps.d3d.hasINTZ = check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, kD3DFmtINTZ);
  caps.d3d.hasRAWZ = check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, kD3DFmtRAWZ);
  // Format 1 was set from R32F above; a native depth texture also provides it, so this can turn
  // the flag on but not off.
  if (caps.d3d.hasDepthFormat16 || caps.d3d.hasINTZ)
    caps.supportsRenderTextureFormat[1] = true;
  caps.d3d.hasNULL = check(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, kD3DFmtNULL);
  caps.d3d.hasRESZ = check(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, kD3DFmtRESZ);
  caps.hasNativeDepthTexture = caps.d3d.hasDepthFormat16 || caps.d3d.hasINTZ;
  caps.hasNativeDepthTextureINTZ = caps.d3d.hasINTZ;
  caps.hasNativeShadowMap = check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16);
  caps.supportsRenderTextureFormat[3] = caps.hasRenderToTexture && caps.hasNativeShadowMap;
}

// Tests requirements from the lowest level upwards, and the first one missing fixes the result. A
// card that passes the texture tests gets 10 with pixel shader 1.4, 20 with 2.0 and 30 with 3.0.
// The step above 10 reads hasFragmentPrograms, not the raw version, so a workaround that clears
// the flag holds the level at 10 or below.
int32_t ShaderLevel(const GraphicsCaps& caps, const D3DCAPS9& d3dCaps)
{
  if (d3dCaps.MaxSimultaneousTextures <= 1 || caps.maxTexUnits < 2)
    return 5;
  if (!caps.hasCubemaps || (d3dCaps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) == 0)
    return 6;
  if (!caps.hasVertexPrograms || caps.maxTexUnits < 4 || !caps.has3DTexture || !caps.hasProjectedTextures ||
      !caps.d3d.hasPixelShadersAbove10)
    return 7;
  if (!caps.hasFragmentPrograms)
    return 10;
  return d3dCaps.PixelShaderVersion < D3DPS_VERSION(3, 0) ? 20 : 30;
}

// Raises implausibly small figures first, then cuts limits by memory size. Without fragment
// programs, a report of 4 MB becomes 8 and falls under the 16 MB rule, 24 MB gets the 32 MB rule,
// and 64 MB changes nothing.
void ApplyVideoMemoryRules(GraphicsCaps& caps)
{
  if (caps.hasFragmentPrograms)
  {
    if (caps.videoMemoryMB < 32.0f)
    {
      LogPrintf("D3D: VRAM amount suspiciously low (less than 32MB for PS2.0 card)\n");
      caps.videoMemoryMB = 32.0f;
    }
    // Cards with fragment programs leave here; a figure just raised to 32 would otherwise match
    // the 32 MB rule below.
    return;
  }
  if (caps.videoMemoryMB < 8.0f)
  {
    LogPrintf("D3D: VRAM amount suspiciously low (less than 8MB)\n");
    caps.videoMemoryMB = 8.0f;
  }
  if (caps.videoMemoryMB <= 16.0f)
  {
    LogPrintf("D3D: forcing max. texture size of 1024, turning off render textures (16MB card)\n");
    caps.maxTextureSize = 1024;
    caps.supportsRenderTextureFormat[0] = false;
    caps.hasRenderToTexture = false;
    caps.hasMultiSample = false;
    caps.maxMRTs = 1;
  }
  else if (caps.videoMemoryMB <= 32.0f)
  {
    LogPrintf("D3D: forcing max. texture size of 1024 and RT size of 512 (32MB card)\n");
    caps.maxRenderTextureSize = 512;
    caps.maxTextureSize = 1024;
  }
}
}

// Returns a copy, so edits reach the kept record only through SetCapsRecord.
D3DCAPS9 GetD3D9CapsRecord()
{
  D3DCAPS9 record;
  std::memcpy(&record, GetGraphicsCaps().d3d.deviceCaps, sizeof(record));
  return record;
}

// Expects a filled record, since its tests read derived flags as well as raw capabilities. Limits
// and features lowered here are not restored by another call; that takes a new FillD3D9Caps. The
// memory rules run last, for every vendor, and see the features already removed.
void ApplyD3D9DriverWorkarounds(uint32_t vendorId, uint64_t driverVersion)
{
  GraphicsCaps& caps = GetGraphicsCaps();
  for (int32_t bug = 0; bug < 6; ++bug)
    caps.driverBugs[bug] = false;
  caps.driverBugs[7] = true;
  caps.d3d.atiFewStagesWorkaround = false;
  caps.d3d.slowINTZ = false;
  D3DCAPS9 d3dCaps = GetD3D9CapsRecord();
  const bool hardwareTnL = (d3dCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;

  if (vendorId == kVendorNVIDIA)
  {
    // A zero vertex shader version in the kept record makes CreateD3DDevice choose mixed vertex
    // processing on a card with hardware transform.
    if (!caps.d3d.hasPixelShadersAbove10)
    {
      d3dCaps.VertexShaderVersion = 0;
      SetCapsRecord(d3dCaps);
    }
    if (d3dCaps.MaxSimultaneousTextures == 2 && hardwareTnL)
      caps.driverBugs[kD3D9BugProjectedTexGenNeedsSoftwareVP] = true;
    if (d3dCaps.PixelShaderVersion < D3DPS_VERSION(3, 0))
    {
      caps.driverBugs[kD3D9BugNoRenderToCubemap] = true;
      LogPrintf("D3D: disabling render to cubemap on pre-GeForce6\n");
      // Takes back what the format checks may have granted, for instance D16 as a texture.
      caps.hasNativeShadowMap = false;
      caps.hasNativeDepthTexture = false;
      caps.supportsRenderTextureFormat[1] = false;
      LogPrintf("D3D: disabling shadows on pre-GeForce6\n");
      // Version 6.14.10.9147 itself is included. InitializeOrResetD3DDevice reads the flag and
      // requests one sample in fullscreen; windowed mode is not affected.
      if (driverVersion <= DriverVersion(6, 14, 10, 9147))
      {
        caps.driverBugs[kD3D9BugNoFullscreenAA] = true;
        LogPrintf("D3D: disabling fullscreen AA (buggy pre-GeForce6 driver)\n");
      }
    }
  }
  else if (vendorId == kVendorATI)
  {
    if (d3dCaps.MaxSimultaneousTextures <= 3 && hardwareTnL)
      caps.d3d.atiFewStagesWorkaround = true;
    // Depends on the RESZ check, so the render-target formats must have been tested before.
    if (caps.d3d.hasRESZ)
      caps.d3d.slowINTZ = true;
  }
  else if (vendorId == kVendorSiS)
  {
    if (caps.hasFragmentPrograms)
    {
      // With the flag off, the memory rules and the shader level both treat the card as one
      // without fragment programs.
      caps.hasFragmentPrograms = false;
      LogPrintf("D3D: disabling ps2.0 due to SiS bugs\n");
    }
  }
  else if (vendorId == kVendorIntel)
  {
    if (!caps.hasFragmentPrograms && caps.maxTextureSize > 1024)
    {
      caps.maxTextureSize = 1024;
      caps.maxRenderTextureSize = 1024;
      LogPrintf("D3D: forcing max. texture size of 1024 on old Intel cards\n");
      // Strictly older versions: 6.14.10.3750 gets 512, while 6.14.10.3751 keeps 1024.
      if (driverVersion < DriverVersion(6, 14, 10, 3751))
      {
        caps.maxRenderTextureSize = 512;
        LogPrintf("D3D: forcing max. render texture size of 512 on buggy Intel driver\n");
      }
    }
  }
  else if (vendorId == kVendorS3)
  {
    if (caps.maxTexUnits <= 2)
    {
      caps.hasRenderToTexture = false;
      caps.supportsRenderTextureFormat[0] = false;
      caps.maxMRTs = 1;
      LogPrintf("D3D: disable render textures on old S3 card\n");
    }
  }
  ApplyVideoMemoryRules(caps);
}

void FillD3D9Caps(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, int32_t videoMemoryMB, const char* videoMemoryMethod)
{
  GraphicsCaps& caps = GetGraphicsCaps();
  // Drops the results of an earlier call, raw record included, so SetCapsRecord has to come after
  // this. The timer query flag that device creation sets would be lost here too.
  caps = GraphicsCaps();
  D3DCAPS9 d3dCaps{};
  // After a failed query the code continues on zeros; a stage count of 0, for example, gives one
  // texture unit.
  if (d3d->GetDeviceCaps(adapter, type, &d3dCaps) != D3D_OK)
    d3dCaps = D3DCAPS9{};
  SetCapsRecord(d3dCaps);
  D3DADAPTER_IDENTIFIER9 identifier{};
  if (d3d->GetAdapterIdentifier(adapter, 0, &identifier) != D3D_OK)
    identifier = D3DADAPTER_IDENTIFIER9{};
  // Both strings are used as C strings below, so a terminator is forced in case the whole array
  // was filled.
  identifier.Description[sizeof(identifier.Description) - 1] = '\0';
  identifier.Driver[sizeof(identifier.Driver) - 1] = '\0';
  D3DDISPLAYMODE display{};
  if (d3d->GetAdapterDisplayMode(adapter, &display) != D3D_OK)
    display.Format = D3DFMT_X8R8G8B8;
  const FormatChecker check(d3d, adapter, type, display.Format);

  caps.rendererString =
    type == D3DDEVTYPE_REF ? std::string("REF on ") + identifier.Description : identifier.Description;
  caps.vendorString = GetD3DVendorName(identifier.VendorId);
  // The highest 16 bits are the first part, as in DriverVersion: 0x0006000E000A23BB prints as
  // 6.14.10.9147.
  const uint64_t version = identifier.DriverVersion;
  caps.driverVersionString =
    FormatString("%s %i.%i.%i.%i", identifier.Driver, int((version >> 48) & 0xFFFF), int((version >> 32) & 0xFFFF),
                 int((version >> 16) & 0xFFFF), int(version & 0xFFFF))
      .c_str();
  caps.driverLibraryString = caps.driverVersionString;
  caps.fixedVersionString = "Direct3D 9.0c [" + caps.driverVersionString + "]";
  caps.vendorID = int32_t(identifier.VendorId);
  caps.rendererID = int32_t(identifier.DeviceId);
  caps.videoMemoryMB = float(videoMemoryMB);
  caps.LogDirect3DCaps(videoMemoryMethod);

  caps.needsToSwizzleVertexColors = true;
  const bool hardwareTnL = (d3dCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
  caps.maxLights = hardwareTnL ? std::min(int32_t(d3dCaps.MaxActiveLights), 8) : 8;
  // One figure covers width and height, so the smaller counts: 4096 x 2048 gives 2048. The three
  // limits start equal, and the workarounds may lower them separately.
  const int32_t maxSize = int32_t(std::min(d3dCaps.MaxTextureWidth, d3dCaps.MaxTextureHeight));
  caps.maxTextureSize = caps.maxCubeMapSize = caps.maxRenderTextureSize = maxSize;
  // True whatever the card reports, because CreateD3DDevice picks mixed or software vertex
  // processing where hardware vertex shaders are missing.
  caps.hasVertexPrograms = true;
  caps.hasFragmentPrograms = d3dCaps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
  caps.d3d.hasPixelShadersAbove10 = d3dCaps.PixelShaderVersion > D3DPS_VERSION(1, 0);
  // Off in one case: hardware transform with vertex shaders below 2.0.
  caps.d3d.fixedFunctionViaVertexShaders = !hardwareTnL || d3dCaps.VertexShaderVersion >= D3DVS_VERSION(2, 0);
  caps.hasCubemaps = (d3dCaps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) != 0;
  caps.has3DTexture = (d3dCaps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP) != 0;
  const int32_t stages = int32_t(d3dCaps.MaxSimultaneousTextures);
  // With pixel shader 2.0 the image units are 16 whatever the stage count: 8 stages give 8 units,
  // 16 image units and 8 coordinate sets.
  if (stages > 1)
  {
    caps.maxTexUnits = stages;
    caps.maxTexImageUnits = caps.hasFragmentPrograms ? 16 : stages;
    caps.maxTexCoords = std::min(stages, 8);
  }
  else
    caps.maxTexUnits = caps.maxTexImageUnits = caps.maxTexCoords = 1;
  caps.hasMultiTexture = stages > 1;
  caps.hasRGBMLightmapsInFixedFunction = true;
  caps.hasProjectedTextures = (d3dCaps.TextureCaps & D3DPTEXTURECAPS_PROJECTED) != 0;
  caps.hasVertexTextures = d3dCaps.VertexShaderVersion >= D3DVS_VERSION(3, 0) &&
                           check(D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_R16F);
  caps.hasAnisoFilter = (d3dCaps.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) != 0;
  caps.maxAnisoLevel = caps.hasAnisoFilter ? int32_t(d3dCaps.MaxAnisotropy) : 1;
  caps.hasMipLevelBias = (d3dCaps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS) != 0;
  FillTextureFormats(caps, check);
  // 2 means no power-of-two restriction, 1 other sizes under conditions, 0 powers of two alone.
  if ((d3dCaps.TextureCaps & D3DPTEXTURECAPS_POW2) == 0)
    caps.npot = 2;
  else
    caps.npot = (d3dCaps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 ? 1 : 0;
  caps.hasSRGBReadWrite = CheckSRGB(check);
  caps.hasClampTextureAddress = (d3dCaps.TextureAddressCaps & D3DPTADDRESSCAPS_CLAMP) != 0;
  caps.hasBlendSrcDstColor =
    (d3dCaps.SrcBlendCaps & D3DPBLENDCAPS_SRCCOLOR) != 0 && (d3dCaps.DestBlendCaps & D3DPBLENDCAPS_DESTCOLOR) != 0;
  caps.hasBlendOps = (d3dCaps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0;
  caps.hasSeparateAlphaBlend = (d3dCaps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0;
  caps.hasAutoMipMapGeneration = (d3dCaps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) != 0;
  FillRenderTextures(caps, d3dCaps, check);
  // Set before the workarounds, since the 16 MB rule may clear it.
  caps.hasMultiSample = true;

  ApplyD3D9DriverWorkarounds(identifier.VendorId, identifier.DriverVersion);

  // A rule may lower maxTextureSize alone: on a 2048 device the 16 MB rule leaves 1024 for
  // textures but 2048 for render textures until this line.
  caps.maxRenderTextureSize = std::min(caps.maxRenderTextureSize, caps.maxTextureSize);
  caps.maxCubeMapSize = std::min(caps.maxCubeMapSize, caps.maxTextureSize);
  caps.shaderCaps = ShaderLevel(caps, d3dCaps);
  caps.LogDirect3DCapsFlags();
}

// An id missing from the table is printed in lower-case hexadecimal, so 0x1ABC gives "Unknown
// (ID=1abc)".
std::string GetD3DVendorName(uint32_t vendorId)
{
  for (const VendorName& vendor : kVendors)
    if (vendor.id == vendorId)
      return vendor.name;
  return FormatString("Unknown (ID=%x)", vendorId).c_str();
}

// Requires a successful InitializeD3D, whose Direct3D object is queried at once, and must run
// before the device is created, since creation reads the kept record.
void InitD3D9Caps()
{
  const UINT adapter = GetD3DAdapter();
  const D3DDEVTYPE type = GetD3DDeviceType();
  if (type == D3DDEVTYPE_REF)
  {
    FillD3D9Caps(GetD3DObject(), adapter, type, 128, "");
    return;
  }
  const char* method = "";
  const int32_t megabytes = GetVideoMemoryMB(nullptr, &method);
  FillD3D9Caps(GetD3DObject(), adapter, type, megabytes, method != nullptr ? method : "");
}
