#pragma once
// GraphicsCaps: what the current graphics back end can do. One process-wide
// record, filled by the device factory before it constructs the device and
// read by everything that picks formats, shaders or paths. The defaults are
// those of a minimal fixed-function device.

#include <cstdint>
#include <string>

inline constexpr int32_t kCapsTextureFormatCount = 41;
inline constexpr int32_t kCapsRenderTextureFormatCount = 11;

struct GraphicsCaps
{
  GraphicsCaps();

  std::string rendererString;
  std::string vendorString;
  std::string driverVersionString;
  std::string fixedVersionString;
  std::string driverLibraryString;
  int32_t vendorID = 0;
  int32_t rendererID = 0;
  int32_t shaderCaps = 5;  // 5 fixed function; 20 and 30 for shader model 2.0 and 3.0
  float videoMemoryMB = 16.0f;
  int32_t maxLights = 8;
  int32_t maxAnisoLevel = 1;
  int32_t maxTexImageUnits = 1;
  int32_t maxTexCoords = 1;
  int32_t maxTexUnits = 1;
  int32_t maxTextureSize = 256;
  int32_t maxCubeMapSize = 64;
  int32_t maxRenderTextureSize = 128;
  int32_t maxMRTs = 1;

  bool hasAnisoFilter = false;
  bool hasMipLevelBias = false;
  bool hasThirdProgramKind = false;  // GLSL programs on OpenGL
  bool hasFixedFunction = true;  // the fixed-function pipeline; Direct3D 11 clears it
  bool hasVertexPrograms = false;
  bool hasFragmentPrograms = false;
  bool hasMultiSample = false;
  bool hasBlendSrcDstColor = false;
  bool hasSeparateAlphaBlend = false;
  bool hasBlendOps = false;
  bool hasClampTextureAddress = false;
  bool hasS3TCCompression = false;
  bool hasProjectedTextures = false;
  bool hasVertexTextures = false;
  bool hasTimerQuery = false;
  bool hasUnusedFlag16 = false;
  bool hasAutoMipMapGeneration = false;
  bool hasMultiTexture = false;
  // RGBM-encoded lightmaps can be decoded in fixed-function passes (desktop
  // OpenGL and Direct3D 9; not OpenGL ES).
  bool hasRGBMLightmapsInFixedFunction = false;

  bool supportsTextureFormat[kCapsTextureFormatCount];
  bool supportsRenderTextureFormat[kCapsRenderTextureFormatCount];

  bool hasCubemaps = false;
  bool has3DTexture = false;
  int32_t npot = 0;  // 0 none, 1 conditional, 2 full
  bool hasSRGBReadWrite = false;
  bool hasRenderToTexture = false;
  bool hasRenderToCubemap = false;
  bool hasStencilInDepthTexture = false;
  bool hasNativeDepthTexture = false;
  bool hasNativeDepthTextureINTZ = false;
  bool hasNativeShadowMap = false;
  bool hasTwoSidedStencil = false;
  bool decodesRGBMInFixedFunction = true;  // RGBM lightmaps upload as stored; the null device clears it
  bool needsToSwizzleVertexColors = false;

  // The Direct3D 9 block: the raw device-capability record and depth formats.
  struct D3D9
  {
    uint8_t deviceCaps[304] = {};
    bool hasDepthFormat16 = false;
    bool hasDepthFormat24 = false;
    bool hasINTZ = false;
    bool hasRAWZ = false;
    bool hasNULL = false;
    bool hasRESZ = false;
    bool slowINTZ = false;
    // Texture formats 0 to 12 as the format checks found them.
    bool hasTextureFormat[13] = {};
    int32_t fallbackUploadFormat = 0;  // 5 ARGB32, 2 ARGB4444 or 7 RGB565
    bool hasTextureFormatA8 = false;
    bool hasTextureFormatL8 = false;
    bool hasTextureFormatA8L8 = false;
    bool hasTextureFormatL16 = false;
    bool hasPixelShadersAbove10 = false;
    bool fixedFunctionViaVertexShaders = false;
    bool atiFewStagesWorkaround = false;  // the first ATI flag
  } d3d;

  // Vendor workarounds (read by the Direct3D 9 device).
  bool driverBugs[8] = {};

  // The desktop OpenGL block: what the driver offers beyond the shared
  // fields, the program limits and the driver workarounds.
  struct GL
  {
    int32_t glVersion = 0;  // major * 10 + minor
    bool hasGLSL = false;
    bool hasTextureEnvCombine3ATI = false;
    bool hasTextureEnvCombine4NV = false;
    bool hasDot3 = false;
    bool hasTextureEnvCombine = false;
    bool hasRescaleNormal = false;
    bool hasSeparateSpecular = false;
    bool hasPackedPixels = false;
    bool hasBGRA = false;
    bool hasVBO = false;
    bool hasWGLPixelFormat = false;
    bool hasWGLSwapControl = false;
    bool hasFramebufferBlit = false;
    bool hasDepthBesideColorRenderTexture = false;
    int32_t vertexProgramNativeInstructions = 0;
    int32_t maxVertexAttribs = 0;
    int32_t fragmentProgramNativeInstructions = 0;
    int32_t fragmentProgramNativeTemporaries = 0;
    int32_t fragmentProgramNativeALUInstructions = 0;
    int32_t fragmentProgramNativeTexInstructions = 0;
    // Workarounds. No fullscreen toggle also keeps window contexts unshared.
    bool cantFullscreenToggle = false;
    bool forceColorBufferWithDepthFBO = false;
    bool buggyOldIntelDriver = false;
    bool totallyBroken = false;
  } gl;

  // What only the OpenGL ES devices read (the ES 1.x device: 24-bit depth,
  // maximum mip level and vertex array objects).
  struct GLES20
  {
    bool hasMapBuffer = false;  // GL_OES_mapbuffer
    bool hasVertexArrayObject = false;
    bool hasPackedDepthStencil = false;
    bool has24BitDepth = false;  // GL_OES_depth24
    bool hasMaxMipLevel = false;
  } gles20;

  // Starts from the defaults and sets what the null device can do: nothing
  // that needs hardware, no render textures at all.
  void InitNullDeviceCaps();

  // The block that describes the device in the log: the device and its
  // memory before the workarounds run, the flags line after them.
  void LogDirect3DCaps(const char* videoMemorySource) const;
  void LogDirect3DCapsFlags() const;
  void LogNullDeviceCaps() const;
};

// The one capabilities record, built with its defaults on first use; start-up
// builds it in its place in the engine's ordered initialisation. A function,
// not a global object, so nothing depends on static construction order.
GraphicsCaps& GetGraphicsCaps();
// Builds the record (engine start-up).
void InitGraphicsCaps();

// Whether name is one whole entry of a space-separated extension string.
// A null or empty name, a name with a space and a null string are never found.
bool HasExtensionInString(const char* extensions, const char* name);

// The multisample count that fits the video memory: 0 without multisampling;
// halved while the buffers of that many samples reach the budget (the least
// of video memory less 16 MB, 256 MB and half the video memory); 1 becomes 0.
int32_t ClampSamplesToVideoMemory(int32_t width, int32_t height, int32_t colorBytes, int32_t extraBytes,
                                  int32_t depthBytes, int32_t samples);
