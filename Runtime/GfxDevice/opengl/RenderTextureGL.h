#pragma once
// The OpenGL device's render-surface record behind a RenderSurfaceHandle. A
// colour surface renders into its texture (a cube face or level 0) or, when
// it has none, into its renderbuffer; a depth surface likewise into a depth
// texture or a depth renderbuffer. A surface with neither (a render texture
// without depth, or a depth-format colour surface on a driver that needs no
// colour buffer beside depth) is left unattached. A grab copies into level
// 0 of a 2D texture, or into the cube face the surface was last rendered into.

#include <cstdint>
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct RenderSurfaceGL : RenderSurfaceBase
{
  // Bits of a colour surface's flags.
  static constexpr uint32_t kCubeMap = 1u << 0;
  static constexpr uint32_t kMipMaps = 1u << 1;
  static constexpr uint32_t kSRGB = 1u << 2;

  TextureID textureID;
  int32_t width = 0;
  int32_t height = 0;
  bool color = true;
  // The render-texture format of a colour surface, the depth format
  // (DepthBufferFormat) of a depth surface.
  int32_t format = 0;
  uint32_t flags = 0;
  uint32_t renderbuffer = 0;
  // The cube face last rendered into (0 before any): grabs copy into it.
  int32_t face = 0;

  bool IsCubeMap() const { return color && (flags & kCubeMap) != 0; }
  bool HasMipMaps() const { return color && (flags & kMipMaps) != 0; }
};
