#pragma once
// TexturesD3D9: the Direct3D 9 device's map from texture ids to Direct3D
// textures and their sampling settings, the uploads that create and fill
// them, and the fixed upload record of every texture format (which Direct3D
// format it becomes and the pixel layout its data is written in).
//
// Uploads read stored texture data: every size is computed in 64 bits, no
// level is read past the data given, a sub-image outside its level is
// refused, and an upload whose size, format or level count differs from the
// texture the id holds makes a new texture instead of writing past the old
// levels. Sampling settings change only the record; Direct3D sees them at the
// next bind, which sends every sampler state each time.

#include <cstdint>
#include <unordered_map>
#include "External/ProphecySDK/src/prcore/PixelFormat.h"
#include "Platform/Direct3D9/D3D9Api.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDeviceStats;

// How one texture format goes up: the engine format whose layout the data is
// converted to, the Direct3D format, bytes per texel (0 for formats written
// by a path of their own: blocks, 16-bit alpha, none) and the texel layout
// for the image blitter.
struct D3D9UploadFormat
{
  int32_t uploadFormat;
  D3DFORMAT d3dFormat;
  int32_t bytesPerPixel;
  prcore::PixelFormat pixelFormat;
};

// The record for a format on the current device: its own row, the A8L8
// alternative for Alpha8 without A8, or the fallback row (ARGB32, ARGB4444 or
// RGB565) when the device lacks the format or a usage mode asks for decoding.
const D3D9UploadFormat& GetD3D9UploadFormat(int32_t format, bool specialUsage);

// The Direct3D sampler of a texture unit: units 16 and above are the vertex
// samplers.
DWORD GetD3D9SamplerOfUnit(int32_t unit);

// 16-bit little-endian alpha rows into L16 (copied), L8 (the high byte) or
// anything else as opaque grey 32-bit texels.
void ConvertAlpha16Rows(int32_t width, int32_t rows, D3DFORMAT format, const uint8_t* source, uint8_t* destination,
                        int32_t destinationPitch);

// The sampling settings kept beside a texture.
struct D3D9TextureRecord
{
  IDirect3DBaseTexture9* texture = nullptr;
  DWORD address = D3DTADDRESS_CLAMP;  // U, V and W alike
  DWORD minFilter = D3DTEXF_POINT;
  DWORD magFilter = D3DTEXF_POINT;
  DWORD mipFilter = D3DTEXF_NONE;
  int32_t anisotropy = 1;
  bool sRGB = false;
};

class TexturesD3D9
{
public:
  TexturesD3D9() = default;
  TexturesD3D9(const TexturesD3D9&) = delete;
  TexturesD3D9& operator=(const TexturesD3D9&) = delete;
  ~TexturesD3D9();

  // Adds id with default sampling and a reference of texture, only when the
  // map has no record for id yet; false when it had one.
  bool AddTexture(TextureID id, IDirect3DBaseTexture9* texture);
  // Forgets id, dropping the map's own reference (the texture's owner keeps
  // its own); false when the map has none.
  bool RemoveTexture(TextureID id);
  // Releases the texture of id and erases its record; false when none.
  bool DeleteTexture(TextureID id);
  IDirect3DBaseTexture9* Find(TextureID id) const;
  const D3D9TextureRecord* FindRecord(TextureID id) const;
  // Sends the texture and all its sampler states for a unit (16 and above
  // are the vertex samplers); false (nothing sent) for an unknown id or
  // without a device.
  bool SetTexture(IDirect3DDevice9* device, int32_t unit, TextureID id) const;
  void SetTextureParams(TextureID id, TextureDimension dim, int32_t filter, int32_t wrap, int32_t anisoLevel,
                        bool hasMipMap, int32_t colorSpace);
  void Clear();

  void Upload2D(IDirect3DDevice9* device, TextureID id, TextureDimension dim, const uint8_t* data, int32_t dataSize,
                int32_t width, int32_t height, int32_t format, int32_t mipCount, int32_t skipMipLevels,
                int32_t usageMode, int32_t colorSpace, const GfxDeviceStats& stats);
  void UploadSubData2D(IDirect3DDevice9* device, TextureID id, const uint8_t* data, int32_t dataSize, int32_t mipLevel,
                       int32_t x, int32_t y, int32_t width, int32_t height, int32_t format);
  void UploadCube(IDirect3DDevice9* device, TextureID id, const uint8_t* data, int32_t dataSize,
                  int32_t faceDataSize, int32_t size, int32_t format, int32_t mipCount, int32_t colorSpace);
  void Upload3D(IDirect3DDevice9* device, TextureID id, const uint8_t* data, int32_t dataSize, int32_t width,
                int32_t height, int32_t depth, int32_t format, int32_t mipCount);

private:
  // The record of id holding a texture of this kind, size, format and level
  // count: the one there, or a new texture (keeping the sampling settings)
  // when it differs; null when creation failed.
  template<class Texture, class Create>
  Texture* Prepare(TextureID id, D3DRESOURCETYPE type, uint32_t width, uint32_t height, uint32_t depth,
                   uint32_t levels, D3DFORMAT format, Create create);

  std::unordered_map<int32_t, D3D9TextureRecord> m_Textures;
};
