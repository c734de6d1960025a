// The adapters the reference device can pretend to be. Each profile is the
// data an adapter reports: identifier, ids, driver version, display modes,
// which formats pass the format checks, and the capabilities.
#include <mutex>
#include "Platform/Direct3D9/D3D9ReferenceInternal.h"

namespace d3d9ref
{
namespace
{
std::vector<D3DDISPLAYMODE> StandardModes()
{
  std::vector<D3DDISPLAYMODE> modes;
  const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    for (const auto& size : sizes)
      for (UINT rate : {60u, 75u})
        modes.push_back({size[0], size[1], rate, format});
  return modes;
}

D3DCAPS9 ShaderModel3Caps()
{
  D3DCAPS9 caps{};
  caps.DeviceType = D3DDEVTYPE_REF;
  caps.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES;
  caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  caps.PrimitiveMiscCaps =
    D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
  caps.RasterCaps = D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS |
                    D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ANISOTROPY;
  caps.ZCmpCaps = caps.AlphaCmpCaps = 0xFF;
  caps.SrcBlendCaps = caps.DestBlendCaps = 0x3FFF;
  caps.TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_VOLUMEMAP |
                     D3DPTEXTURECAPS_MIPMAP |
                     D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  caps.TextureFilterCaps = caps.CubeTextureFilterCaps = 0x03030700u | D3DPTFILTERCAPS_MINFANISOTROPIC |
                                                        D3DPTFILTERCAPS_MAGFANISOTROPIC;
  caps.VolumeTextureFilterCaps = 0x03030300u;
  caps.TextureAddressCaps = caps.VolumeTextureAddressCaps = 0x3F;
  caps.MaxTextureWidth = caps.MaxTextureHeight = 8192;
  caps.MaxVolumeExtent = 2048;
  caps.MaxTextureRepeat = 8192;
  caps.MaxTextureAspectRatio = 8192;
  caps.MaxAnisotropy = 16;
  caps.MaxVertexW = 1e10f;
  caps.StencilCaps = 0xFF | D3DSTENCILCAPS_TWOSIDED;
  caps.FVFCaps = 8;
  caps.TextureOpCaps = 0x03FFFFFFu;
  caps.MaxTextureBlendStages = 8;
  caps.MaxSimultaneousTextures = 8;
  caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | 0x17A;
  caps.MaxActiveLights = 8;
  caps.MaxUserClipPlanes = 6;
  caps.MaxVertexBlendMatrices = 4;
  caps.MaxVertexBlendMatrixIndex = 255;
  caps.MaxPointSize = 256.0f;
  caps.MaxPrimitiveCount = 0xFFFFF;
  caps.MaxVertexIndex = 0xFFFFFF;
  caps.MaxStreams = 16;
  caps.MaxStreamStride = 255;
  caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps.MaxVertexShaderConst = 256;
  caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
  caps.PixelShader1xMaxValue = 65504.0f;
  caps.NumSimultaneousRTs = 4;
  caps.StretchRectFilterCaps = 0x03000300u;
  caps.VertexTextureFilterCaps = 0x00000300u;
  caps.MaxVShaderInstructionsExecuted = caps.MaxPShaderInstructionsExecuted = 65535;
  caps.MaxVertexShader30InstructionSlots = caps.MaxPixelShader30InstructionSlots = 32768;
  return caps;
}

uint64_t Version(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  return (a << 48) | (b << 32) | (c << 16) | d;
}

// The adapters whose drivers need the engine's vendor workarounds, one per
// case, each with the video memory such a card reports.
void AddVendorProfiles(std::vector<AdapterProfile>& profiles, const D3DCAPS9& sm2, const D3DCAPS9& fixed)
{
  const std::vector<D3DFORMAT> textures = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                                           D3DFMT_A4R4G4B4, D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_L16,
                                           D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5};
  const std::vector<D3DFORMAT> targets = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_R32F};
  std::vector<D3DFORMAT> shadowDepths = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16};
  const D3DDISPLAYMODE desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
  auto add = [&](const char* name, const char* driver, const char* description, uint32_t vendor, uint32_t device,
                 uint64_t version, uint32_t memory, const std::vector<D3DFORMAT>& rt,
                 const std::vector<D3DFORMAT>& depths, const D3DCAPS9& caps) {
    profiles.push_back({name, driver, description, vendor, device, version, memory, desktop, StandardModes(), textures,
                        rt, depths, {}, caps.PixelShaderVersion >= D3DPS_VERSION(2, 0) ? 4u : 0u, caps});
  };

  // Shader model 2 parts before the GeForce 6, on a driver up to and after
  // the last one with broken full-screen anti-aliasing.
  add("nvidia-ps2-old-driver", "nv4_disp.dll", "NVIDIA GeForce FX 5700", 0x10DE, 0x0342, Version(6, 14, 10, 9147),
      128, targets, shadowDepths, sm2);
  profiles.back().textureFormats.push_back(D3DFMT_D16);
  add("nvidia-ps2-new-driver", "nv4_disp.dll", "NVIDIA GeForce FX 5700", 0x10DE, 0x0342, Version(6, 14, 11, 7516),
      128, targets, shadowDepths, sm2);
  profiles.back().textureFormats.push_back(D3DFMT_D16);

  // Intel parts without pixel shader 2.0 and 2048 textures, on the last driver
  // with broken render textures and the first good one; a shader model 2 part
  // whose adapter reports almost no memory.
  D3DCAPS9 intelOld = fixed;
  intelOld.PixelShaderVersion = D3DPS_VERSION(1, 4);
  intelOld.VertexShaderVersion = D3DVS_VERSION(1, 1);
  intelOld.MaxTextureWidth = intelOld.MaxTextureHeight = 2048;
  add("intel-ps1-3750", "ialmrnt5.dll", "Intel 82865G Graphics Controller", 0x8086, 0x2572, Version(6, 14, 10, 3750),
      64, targets, {D3DFMT_D24S8, D3DFMT_D16}, intelOld);
  add("intel-ps1-3751", "ialmrnt5.dll", "Intel 82865G Graphics Controller", 0x8086, 0x2572, Version(6, 14, 10, 3751),
      64, targets, {D3DFMT_D24S8, D3DFMT_D16}, intelOld);
  add("intel-ps2-4mb", "igdumd32.dll", "Intel 945G Express Chipset Family", 0x8086, 0x2772, Version(6, 14, 10, 4926), 4,
      targets, {D3DFMT_D24S8, D3DFMT_D16}, sm2);

  // A SiS part that claims pixel shader 2.0.
  add("sis", "sisgl.dll", "SiS Mirage 3 Graphics", 0x1039, 0x6351, Version(6, 14, 10, 3960), 64, targets,
      {D3DFMT_D24S8, D3DFMT_D16}, sm2);

  // An old S3 part with two texture stages and 32 MB.
  D3DCAPS9 s3 = fixed;
  s3.MaxTextureBlendStages = s3.MaxSimultaneousTextures = 2;
  add("s3-old", "s3gnbm.dll", "S3 Graphics ProSavage DDR", 0x5333, 0x8D04, Version(6, 13, 10, 1234), 32, targets,
      {D3DFMT_D16}, s3);

  // An ATI shader model 3 part that resolves depth through RESZ.
  D3DCAPS9 sm3 = ShaderModel3Caps();
  sm3.DeviceType = D3DDEVTYPE_HAL;
  std::vector<D3DFORMAT> atiTargets = targets;
  atiTargets.push_back(kD3DFmtRESZ);
  std::vector<D3DFORMAT> atiDepths = shadowDepths;
  atiDepths.push_back(kD3DFmtINTZ);
  add("ati-resz", "aticfx32.dll", "ATI Radeon HD 4850", 0x1002, 0x9442, Version(8, 17, 10, 1093), 512, atiTargets,
      atiDepths, sm3);
  profiles.back().textureFormats.push_back(kD3DFmtINTZ);
  profiles.back().textureFormats.push_back(D3DFMT_D16);

  // Cards without pixel shader 2.0 and little memory, from vendors without
  // workarounds of their own (one not in the vendor table at all).
  add("matrox-24mb", "g400d.dll", "Matrox Millennium G450", 0x102B, 0x0525, Version(6, 14, 10, 6000), 24, targets,
      {D3DFMT_D16}, intelOld);
  add("unknown-16mb", "brimo-x.dll", "Brimo Unknown Adapter", 0x1B1B, 0x0001, Version(6, 14, 10, 1), 16, targets,
      {D3DFMT_D16}, intelOld);

  // A full shader model 3 part, and a performance-analysis adapter that comes
  // after it and must be driven with the reference device type.
  add("sm3", "nvd3dum.dll", "NVIDIA GeForce 8800 GT", 0x10DE, 0x0611, Version(8, 15, 11, 8593), 512, targets,
      shadowDepths, sm3);
  profiles.back().textureFormats.push_back(D3DFMT_D16);
  add("perfhud", "nvd3dum.dll", "NVIDIA PerfHUD", 0x10DE, 0x0611, Version(8, 15, 11, 8593), 512, targets, shadowDepths,
      sm3);
  profiles.back().adapterCount = 2;
}

std::vector<AdapterProfile> MakeProfiles()
{
  const std::vector<D3DFORMAT> colourFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                                                D3DFMT_A4R4G4B4, D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8,
                                                D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5};
  std::vector<D3DFORMAT> allTextures = colourFormats;
  for (D3DFORMAT f : {D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16, D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F,
                      D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, kD3DFmtINTZ, kD3DFmtRAWZ})
    allTextures.push_back(f);

  std::vector<AdapterProfile> profiles;
  // Everything a shader model 3 adapter offers: the default.
  profiles.push_back({"reference", "d3d9ref.dll", "Brimo Reference Rasterizer", 0x0000, 0x0000,
                      (9ull << 48) | (0ull << 32) | (0ull << 16) | 1, 512, {1024, 768, 60, D3DFMT_X8R8G8B8},
                      StandardModes(), allTextures,
                      {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16,
                       D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_G32R32F,
                       D3DFMT_A32B32G32R32F, kD3DFmtNULL},
                      {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32, D3DFMT_D16_LOCKABLE, kD3DFmtINTZ},
                      {D3DFMT_R32F, D3DFMT_A32B32G32R32F}, 8, ShaderModel3Caps()});

  // A shader model 2 adapter of the early generation: no float targets, no
  // separate alpha blending, power-of-two textures unless conditional.
  D3DCAPS9 sm2 = ShaderModel3Caps();
  sm2.VertexShaderVersion = D3DVS_VERSION(2, 0);
  sm2.PixelShaderVersion = D3DPS_VERSION(2, 0);
  sm2.PrimitiveMiscCaps &= ~(D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING);
  sm2.TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
  sm2.MaxTextureWidth = sm2.MaxTextureHeight = 2048;
  sm2.NumSimultaneousRTs = 1;
  sm2.VertexTextureFilterCaps = 0;
  sm2.MaxVertexShader30InstructionSlots = sm2.MaxPixelShader30InstructionSlots = 0;
  profiles.push_back({"sm2", "brimo-sm2.dll", "Brimo Shader Model 2 Adapter", 0x1002, 0x4150,
                      (6ull << 48) | (14ull << 32) | (10ull << 16) | 6614, 128, {1024, 768, 60, D3DFMT_X8R8G8B8},
                      StandardModes(), colourFormats, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5},
                      {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16}, {}, 4, sm2});

  // A shader model 2 adapter with few texture formats: no 32-bit colour with
  // alpha, no 8-bit alpha, no block compression; the uploads take their
  // alternative and fallback layouts on it.
  profiles.push_back({"sm2-few-formats", "brimo-sm2f.dll", "Brimo Few Formats Adapter", 0x1002, 0x4151,
                      (6ull << 48) | (14ull << 32) | (10ull << 16) | 6614, 128, {1024, 768, 60, D3DFMT_X8R8G8B8},
                      StandardModes(), {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_L8, D3DFMT_A8L8},
                      {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}, {D3DFMT_D24S8, D3DFMT_D16}, {}, 4, sm2});

  // A fixed-function adapter: no shaders at all, four stages, no cube maps'
  // mip maps, 16-bit depth only.
  D3DCAPS9 fixed = sm2;
  fixed.VertexShaderVersion = 0;
  fixed.PixelShaderVersion = 0;
  fixed.MaxVertexShaderConst = 0;
  fixed.TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_POW2;
  fixed.MaxTextureBlendStages = fixed.MaxSimultaneousTextures = 4;
  fixed.StencilCaps &= ~D3DSTENCILCAPS_TWOSIDED;
  fixed.RasterCaps &= ~(D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS);
  fixed.Caps2 &= ~D3DCAPS2_CANAUTOGENMIPMAP;
  profiles.push_back({"fixed-function", "brimo-ff.dll", "Brimo Fixed Function Adapter", 0x8086, 0x2572,
                      (6ull << 48) | (14ull << 32) | (10ull << 16) | 4704, 64, {1024, 768, 60, D3DFMT_R5G6B5},
                      StandardModes(), {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_DXT1},
                      {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}, {D3DFMT_D16}, {}, 0, fixed});
  AddVendorProfiles(profiles, sm2, fixed);
  return profiles;
}

const std::vector<AdapterProfile>& Profiles()
{
  static const std::vector<AdapterProfile> profiles = MakeProfiles();
  return profiles;
}

std::mutex gProfileLock;
size_t gProfileIndex = 0;
}

const AdapterProfile& CurrentProfile()
{
  std::lock_guard<std::mutex> lock(gProfileLock);
  return Profiles()[gProfileIndex];
}

uint32_t PixelFloatConstantCount(const D3DCAPS9& caps)
{
  uint32_t major = (caps.PixelShaderVersion >> 8) & 0xFF;
  return major >= 3 ? 224 : major == 2 ? 32 : major == 1 ? 8 : 0;
}
}

bool SetD3D9AdapterProfile(const std::string& name)
{
  const std::vector<d3d9ref::AdapterProfile>& profiles = d3d9ref::Profiles();
  for (size_t i = 0; i < profiles.size(); ++i)
  {
    if (name == profiles[i].name)
    {
      std::lock_guard<std::mutex> lock(d3d9ref::gProfileLock);
      d3d9ref::gProfileIndex = i;
      return true;
    }
  }
  return false;
}

std::string GetD3D9AdapterProfileName()
{
  return d3d9ref::CurrentProfile().name;
}

uint32_t GetD3D9AdapterProfileVideoMemoryMB()
{
  return d3d9ref::CurrentProfile().videoMemoryMB;
}

std::vector<std::string> GetD3D9AdapterProfileNames()
{
  std::vector<std::string> names;
  for (const d3d9ref::AdapterProfile& profile : d3d9ref::Profiles())
    names.push_back(profile.name);
  return names;
}
