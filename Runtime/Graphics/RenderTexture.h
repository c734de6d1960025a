#pragma once
// RenderTexture (class 84): a texture that cameras and scripts render into.
// It keeps no pixels; it describes a colour and a depth surface that the
// device makes on demand (Create, or the first bind or grab) and drops on
// Release. Beside the object: the process-wide list of render textures, the
// switch that turns them all off, and binding one (or the screen) as the
// device's target.
//
// What it refuses: a size below 1, a cube map that is not square and a power
// of two, a size over the device's limit that cannot be halved into it, a
// format or mode the device lacks. Each refusal is one log line and leaves no
// surfaces; a texture that cannot be made is never bound, the screen is.
// Stored sizes are brought to at least 1 on load, and size, formats and
// modes change only while no surface exists.

#include <cstdint>
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Utilities/IntrusiveList.h"

class GfxDevice;
struct RenderSurfaceBase;
typedef RenderSurfaceBase* RenderSurfaceHandle;

class RenderTexture : public Texture
{
  BRIMO_OBJECT_CLASS(RenderTexture, Texture, 84)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // Flags of SetActive and SetActiveBuffers.
  enum ActiveFlags : uint32_t
  {
    kFlagDontSetViewport = 1
  };

  RenderTexture(MemLabelId label, ObjectCreationMode mode);
  ~RenderTexture() override;

  void Reset() override;
  void PostLoad(PostLoadMode mode) override;
  size_t GetRuntimeMemorySize() const override;

  // Texture slots.
  TextureDimension GetDimension() const override { return m_IsCubemap ? kTexDimCUBE : kTexDim2D; }
  bool ExtractImage(ImageReference&, int32_t) const override { return false; }
  int32_t GetDataWidth() const override { return m_Width; }
  int32_t GetDataHeight() const override { return m_Height; }
  int32_t GetGLWidth() const override { return m_Width; }
  int32_t GetGLHeight() const override { return m_Height; }
  bool HasMipMap() const override { return m_MipMap; }
  void ApplySettings() override;
  // Surfaces are made again on their next use, not here.
  void ReloadToGfxDevice() override {}

  bool Create();
  void Release();
  bool IsCreated() const { return m_ColorHandle != nullptr || m_DepthHandle != nullptr; }
  void DiscardContents();

  // Each refuses with a log line once the surfaces exist.
  void SetWidth(int32_t width);
  void SetHeight(int32_t height);
  void SetDepthFormat(int32_t format);
  void SetColorFormat(int32_t format);
  void SetCubemap(bool cubemap);
  void SetMipMap(bool mipMap);
  void SetSRGBReadWrite(bool srgb);

  int32_t GetWidth() const { return m_Width; }
  int32_t GetHeight() const { return m_Height; }
  int32_t GetColorFormat() const { return m_ColorFormat; }
  int32_t GetDepthFormat() const { return m_DepthFormat; }
  bool IsCubemap() const { return m_IsCubemap; }
  bool GetSRGBReadWrite() const { return m_SRGB; }
  TextureID GetSecondaryTextureID() const { return m_SecondaryTexID; }
  bool IsDepthSampled() const { return m_SecondaryTexIDUsed; }
  RenderSurfaceHandle GetColorSurfaceHandle() const { return m_ColorHandle; }
  RenderSurfaceHandle GetDepthSurfaceHandle() const { return m_DepthHandle; }
  // Set by the temporary pool for textures whose contents need not survive reuse.
  void SetTemporaryContents(bool temporary) { m_TemporaryContents = temporary; }

  // The device memory the surfaces take, by the format tables.
  int64_t GetMemoryEstimate() const;

  // Copies the screen rectangle into the colour surface (made first when
  // needed); a negative corner shortens the rectangle.
  void GrabPixels(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetGlobalShaderProperty(const char* name);
  // The same by property name id (FastPropertyName::index); unset does nothing.
  void SetGlobalShaderPropertyID(int32_t nameId);
  void UpdateTexelSize();
  // Devices with top-left texture coordinates read render textures upside
  // down: the vertical texel size carries the sign.
  void FlipTexelHeight(bool flip);

  // The texture bound as the device's target; null for the screen.
  static RenderTexture* GetActive();
  // Binds texture (made first when needed; the screen when it cannot be) or
  // the screen. True when the bound target changed.
  static bool SetActive(RenderTexture* texture, int32_t cubeFace, uint32_t flags);
  static bool SetActiveBuffers(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                               RenderTexture* texture, int32_t width, int32_t height, int32_t cubeFace,
                               uint32_t flags);
  // The device supports render textures and the switch is on.
  static bool IsEnabled();
  static void SetEnabled(bool enabled);
  // Binds the screen, then releases the surfaces of every render texture.
  static void ReleaseAll();
  // sRGB writes for a target: on in the linear colour space for the screen
  // and for sRGB textures.
  static void UpdateSRGBWriteForTarget(RenderTexture* texture);

  // Fills the hooks of the player loop, the level loads and the screen
  // manager; the clean-up empties them.
  static void InitializeClass();
  static void CleanupClass();

private:
  bool IsDepthOnlyColorSurface() const;
  void DestroySurfaces();
  void JoinRenderTextureList();

  int32_t m_Width = 256;
  int32_t m_Height = 256;
  int32_t m_ColorFormat = 0;
  int32_t m_DepthFormat = kDepthFormat24;
  bool m_IsCubemap = false;
  bool m_MipMap = false;
  bool m_SRGB = false;
  bool m_SecondaryTexIDUsed = false;
  bool m_TemporaryContents = false;
  TextureID m_SecondaryTexID;
  RenderSurfaceHandle m_ColorHandle = nullptr;
  RenderSurfaceHandle m_DepthHandle = nullptr;
  ListNode<RenderTexture> m_RenderTexturesNode;
};

// Bytes a render texture of that description would take: colour (none for a
// depth or shadow-map format the device renders natively; six faces for a
// cube, a third more with mip maps) plus depth.
int64_t EstimateRenderTextureMemory(int32_t width, int32_t height, int32_t colorFormat, int32_t depthFormat,
                                    bool cubemap, bool mipMaps);

// What render textures need of the rendering pipeline, which links above
// them; the render manager fills the entries. Empty: there is no current
// camera, and binding the screen leaves the viewport as it is.
struct RenderTextureCameraHooks
{
  // The current camera's pixel size; false without a current camera.
  bool (*currentCameraPixelSize)(float& width, float& height);
  // The current camera's window (x, y, width, height) in the device's
  // vertical convention; false when there is none.
  bool (*currentCameraWindow)(GfxDevice& device, int32_t rect[4]);
};
RenderTextureCameraHooks& GetRenderTextureCameraHooks();
