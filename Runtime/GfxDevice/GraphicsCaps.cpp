/*
 * Keeps the one shared capabilities record, resets it for the null device and prints it to the
 * log. Two helpers serve code that sets up a device: one looks for a name in an extension string,
 * the other lowers a sample count until its buffers fit the video memory. The record is built by
 * whichever caller asks for it first. The sample helper reads hasMultiSample and videoMemoryMB
 * from it, so those fields must be filled in before its answer means anything; on the defaults it
 * returns 0.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include <algorithm>
#include <cstring>
#include "Runtime/Utilities/LogAssert.h"

GraphicsCaps& GetGraphicsCaps()
{
  static GraphicsCaps caps;
  return caps;
}

void InitGraphicsCaps()
{
  GetGraphicsCaps();
}

// The two format arrays have no initialisers in the class, so they would hold indeterminate values
// without these loops. Texture formats 0 to 12 start supported and 13 to 40 unsupported; of the
// render texture formats only 7 and 9 start supported.
GraphicsCaps::GraphicsCaps()
{
  for (int32_t i = 0; i < kCapsTextureFormatCount; ++i)
    supportsTextureFormat[i] = i <= 12;
  for (int32_t i = 0; i < kCapsRenderTextureFormatCount; ++i)
    supportsRenderTextureFormat[i] = i == 7 || i == 9;
}

void GraphicsCaps::LogDirect3DCaps(const char* videoMemorySource) const
{
  LogPrintf("Direct3D:\n");
  LogPrintf("    Version:  %s\n", fixedVersionString.c_str());
  LogPrintf("    Renderer: %s\n", rendererString.c_str());
  LogPrintf("    Vendor:   %s\n", vendorString.c_str());
  LogPrintf("    VRAM:     %i MB (via %s)\n", int(videoMemoryMB), videoMemorySource);
}

void GraphicsCaps::LogDirect3DCapsFlags() const
{
  // DepthRT is entry 1 of the render texture formats. The arguments must stay in the order of the
  // labels, since nothing else ties them together.
  LogPrintf("    Caps:     Shader=%i DepthRT=%i NativeDepth=%i NativeShadow=%i DF16=%i DF24=%i INTZ=%i RAWZ=%i "
            "NULL=%i RESZ=%i SlowINTZ=%i\n",
            shaderCaps, int(supportsRenderTextureFormat[1]), int(hasNativeDepthTexture), int(hasNativeShadowMap),
            int(d3d.hasDepthFormat16), int(d3d.hasDepthFormat24), int(d3d.hasINTZ), int(d3d.hasRAWZ),
            int(d3d.hasNULL), int(d3d.hasRESZ), int(d3d.slowINTZ));
}

// The assignment of a fresh record drops whatever an earlier device left, including the d3d, gl
// and gles20 blocks. Fields not set below keep their defaults, so texture formats 0 to 12 stay
// supported.
void GraphicsCaps::InitNullDeviceCaps()
{
  *this = GraphicsCaps();
  rendererString = "Null Device";
  vendorString = "Brimo Technologies";
  driverVersionString = "1.0";
  fixedVersionString = "NULL 1.0 [1.0]";
  driverLibraryString = "(null)";
  vendorID = 0;
  rendererID = 0;
  shaderCaps = 5;
  videoMemoryMB = 64.0f;
  maxLights = 8;
  maxAnisoLevel = 0;
  maxTexImageUnits = 2;
  maxTexCoords = 2;
  maxTexUnits = 2;
  maxTextureSize = 1024;
  maxCubeMapSize = 0;
  // No render texture of any size fits, so every render-texture path falls back.
  maxRenderTextureSize = 0;

  hasMultiTexture = true;
  hasAnisoFilter = false;
  hasMipLevelBias = false;
  hasVertexPrograms = false;
  hasFragmentPrograms = false;
  hasMultiSample = false;
  hasBlendSrcDstColor = false;
  hasSeparateAlphaBlend = false;
  hasClampTextureAddress = false;
  hasS3TCCompression = false;
  hasProjectedTextures = false;
  hasAutoMipMapGeneration = false;

  // The constructor turned formats 7 and 9 on, so they have to be cleared here as well.
  for (bool& supported : supportsRenderTextureFormat)
    supported = false;
  hasCubemaps = false;
  has3DTexture = false;
  npot = 0;
  hasRenderToTexture = false;
  hasRenderToCubemap = false;
  hasStencilInDepthTexture = false;
  hasNativeDepthTexture = false;
  hasNativeDepthTextureINTZ = false;
  hasNativeShadowMap = false;
  hasTwoSidedStencil = false;
  decodesRGBMInFixedFunction = false;
  needsToSwizzleVertexColors = false;
}

void GraphicsCaps::LogNullDeviceCaps() const
{
  LogPrintf("NullGfxDevice:\n");
  LogPrintf("    Version:  %s\n", fixedVersionString.c_str());
  LogPrintf("    Renderer: %s\n", rendererString.c_str());
  LogPrintf("    Vendor:   %s\n", vendorString.c_str());
}

bool HasExtensionInString(const char* extensions, const char* name)
{
  if (extensions == nullptr || name == nullptr || name[0] == '\0' || std::strchr(name, ' ') != nullptr)
    return false;
  const size_t length = std::strlen(name);
  // A hit inside a longer entry must not end the search. Looking for "ab" in "abc ab", the hit at
  // 0 is followed by c and rejected, and the one at 4 is accepted.
  for (const char* at = std::strstr(extensions, name); at != nullptr; at = std::strstr(at + 1, name))
  {
    // The test for the string's start comes first, so at[-1] is not read before the beginning.
    const bool startsEntry = at == extensions || at[-1] == ' ';
    const char after = at[length];
    if (startsEntry && (after == ' ' || after == '\0'))
      return true;
  }
  return false;
}

int32_t ClampSamplesToVideoMemory(int32_t width, int32_t height, int32_t colorBytes, int32_t extraBytes,
                                  int32_t depthBytes, int32_t samples)
{
  if (!GetGraphicsCaps().hasMultiSample)
    return 0;
  const int64_t memoryKB = int64_t(GetGraphicsCaps().videoMemoryMB * 1024.0f);
  // With 256 MB the three limits are 245760, 262144 and 131072 KB, so half the memory wins. Below
  // 32 MB the first limit is the least, and it reaches zero at 16 MB.
  const int64_t budgetKB = std::min({memoryKB - 16384, int64_t(262144), memoryKB / 2});
  const int64_t pixels = int64_t(width) * int64_t(height);
  auto neededKB = [&](int32_t count) {
    // Colour and depth bytes count once per sample, the extra bytes once per pixel. The 64-bit
    // arithmetic keeps large surfaces from overflowing.
    return (int64_t(std::max(count, 1)) * (colorBytes + depthBytes) + extraBytes) * pixels / 1024;
  };
  // For 1920 x 1080 with 4 bytes each of colour, depth and extra, 8 samples need 137700 KB.
  // Against a budget of 131072 KB that is halved to 4 samples, which need 72900 KB and fit.
  while (samples > 1 && neededKB(samples) >= budgetKB)
    samples /= 2;
  return samples == 1 ? 0 : samples;
}
