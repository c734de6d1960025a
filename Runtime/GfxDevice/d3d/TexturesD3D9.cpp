/*
 * Creates, fills and binds Direct3D 9 textures kept by TextureID in m_Textures, which owns one
 * reference to each. A full upload picks a format row with GetD3D9UploadFormat, gets a matching
 * managed texture from Prepare, then locks each level and lets a LevelWriter copy or convert the
 * data into it. Sub-rectangle updates write into a texture that is already there. SetTextureParams
 * stores sampler settings in the same record, and SetTexture sends texture and settings to the
 * device together. A record must exist, through an upload or AddTexture, before its parameters can
 * be set.
 */
#include "Runtime/GfxDevice/d3d/TexturesD3D9.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>
#include "External/ProphecySDK/src/prcore/Surface.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureUploadUtils.h"
#include "Runtime/GfxDevice/d3d/D3D9Caps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Formats index the row table directly, so a format has to be checked against this bound before it
// is used as an index.
constexpr int32_t kOwnRowCount = kTexFormatATC_RGBA8 + 1;
constexpr prcore::PixelFormat kAlpha8Layout(8, 0, 0xff, prcore::PF_INTEGER);

// A row's texel layout follows from its Direct3D format; formats the blitter
// cannot write (blocks, 16-bit alpha, none) have no layout and 0 bytes.
D3D9UploadFormat MakeRow(int32_t uploadFormat, D3DFORMAT d3dFormat)
{
  // The X8 format shares the layout of the A8 one, so a blit into it also writes the byte the
  // device ignores. UploadSubData2D tests for the 0 of the default case before it compares texel
  // sizes.
  switch (d3dFormat)
  {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return {uploadFormat, d3dFormat, 4, prcore::ARGB8888};
    case D3DFMT_A4R4G4B4:
      return {uploadFormat, d3dFormat, 2, prcore::ARGB4444};
    case D3DFMT_R5G6B5:
      return {uploadFormat, d3dFormat, 2, prcore::RGB565};
    case D3DFMT_A8:
      return {uploadFormat, d3dFormat, 1, kAlpha8Layout};
    default:
      return {uploadFormat, d3dFormat, 0, prcore::PixelFormat()};
  }
}

// One row per format up to 36, each going up in its own layout; row 0 stands
// for the tiled formats, which have no Direct3D format.
const std::array<D3D9UploadFormat, kOwnRowCount>& OwnRows()
{
  // Built once, on the first call, and constant afterwards, so the references that
  // GetD3D9UploadFormat hands out stay valid.
  static const std::array<D3D9UploadFormat, kOwnRowCount> rows = [] {
    std::array<D3D9UploadFormat, kOwnRowCount> made;
    for (int32_t format = 0; format < kOwnRowCount; ++format)
      made[format] = MakeRow(format == 0 ? kTexFormatTiledFormat13 : format, GetD3D9TextureFormat(format));
    return made;
  }();
  return rows;
}

// Alpha8 without A8. The row carries no blitter layout: the data goes up in
// the 16-bit alpha layout its upload format names, each alpha byte doubled
// (a × 0x101), so A8L8 holds A = L = a and the alpha that Alpha8 textures
// are sampled for is exact.
const D3D9UploadFormat kAlpha8AsA8L8 = {kTexFormatAlpha16, D3DFMT_A8L8, 2, prcore::PixelFormat()};

const D3D9UploadFormat& FallbackRow()
{
  // The value from the caps is used as an index, so it is accepted only when it is one of three
  // plain colour formats. Anything else becomes ARGB32, which keeps the lookup in range and gives
  // a row the blitter can write.
  const int32_t fallback = GetGraphicsCaps().d3d.fallbackUploadFormat;
  const bool known = fallback == kTexFormatARGB32 || fallback == kTexFormatARGB4444 || fallback == kTexFormatRGB565;
  return OwnRows()[known ? fallback : kTexFormatARGB32];
}

bool DeviceMipMaps(DWORD capability)
{
  return (GetD3D9CapsRecord().TextureCaps & capability) != 0;
}

int32_t Halve(int32_t size)
{
  // The lower bound of 1 lets a long side go on shrinking after a short one has bottomed out: 5
  // gives 2, then 1, then 1 again.
  return std::max(1, size / 2);
}

bool SameSize(int32_t aw, int32_t ah, int32_t bw, int32_t bh)
{
  return aw == bw && ah == bh;
}

bool ToSurface(const ImageReference& image, prcore::Surface& surface)
{
  prcore::PixelFormat format;
  TextureFormatToPixelFormat(format, image.GetFormat());
  // On false, surface is left as it was. That happens for an image without pixels and for a format
  // the blitter has no layout for, such as a block format.
  if (image.GetImageData() == nullptr || format.IsNone())
    return false;
  surface = prcore::Surface(image.GetWidth(), image.GetHeight(), image.GetRowBytes(), format, image.GetImageData());
  return true;
}

// Nearest-texel copy of 16-bit texels (a chain cut to fit the device may
// have to shrink a level that has no smaller source level).
void Scale16(const uint8_t* source, int32_t sw, int32_t sh, std::vector<uint8_t>& target, int32_t dw, int32_t dh)
{
  target.resize(size_t(dw) * size_t(dh) * 2);
  for (int32_t y = 0; y < dh; ++y)
    for (int32_t x = 0; x < dw; ++x)
    {
      // x is below dw, so sx stays below sw and the read stays inside the source; the same holds
      // for rows. Going from 4 texels to 2 takes source texels 0 and 2. The 64-bit product cannot
      // overflow for 32-bit sizes.
      const int64_t sx = int64_t(x) * sw / dw, sy = int64_t(y) * sh / dh;
      std::memcpy(&target[(size_t(y) * dw + x) * 2], source + (sy * sw + sx) * 2, 2);
    }
}

// Writes one source level into locked memory in the record's layout:
// blocks copied by block rows, compressed data decoded first, 16-bit alpha
// through ConvertAlpha16Rows, Alpha8 doubled into A8L8, everything else
// through the image blitter (converted for a usage mode or colour space,
// scaled when the sizes differ). Scratch images live for the whole chain.
class LevelWriter
{
public:
  // format describes the source data and record the layout to blit into, while d3dFormat is what
  // the texture really holds. The last two can differ: Upload2D may replace L16 by L8, and
  // UploadSubData2D passes the format of an existing texture. Data that is to be decoded does not
  // count as compressed here.
  LevelWriter(int32_t format, const D3D9UploadFormat& record, D3DFORMAT d3dFormat, bool decompress, int32_t usage,
              int32_t colorSpace)
    : m_Format(format), m_Record(record), m_D3DFormat(d3dFormat), m_Decompress(decompress),
      m_Compressed(!decompress && IsAnyCompressedTextureFormat(format)), m_Usage(usage), m_ColorSpace(colorSpace)
  {
  }

  // Tries the special cases before the general blit, since block data and 16-bit alpha have no
  // blitter layout. False means the level could not be written; the caller has to unlock it in
  // either case.
  bool Write(const uint8_t* source, int32_t sw, int32_t sh, uint8_t* dest, int32_t pitch, int32_t dw, int32_t dh)
  {
    if (source == nullptr || dest == nullptr)
      return false;
    // Blocks are copied as they are and cannot be scaled, so a level whose source and target sizes
    // differ is refused.
    if (m_Compressed)
      return SameSize(sw, sh, dw, dh) && WriteBlocks(source, sw, sh, dest, pitch);
    if (m_Decompress)
    {
      int32_t rowPixels = 0;
      if (!DecompressTextureLevel(source, sw, sh, m_Format, m_Usage, m_Decoded, rowPixels))
        return false;
      // The decoder reports its row length in pixels, which may exceed sw, and RGBA32 takes 4
      // bytes each. The usage mode was already handed to the decoder, so WritePixels gets 0 and
      // does not convert for it a second time; the colour space is still handled there.
      const ImageReference decoded(sw, sh, rowPixels * 4, kTexFormatRGBA32, m_Decoded.GetImageData());
      return WritePixels(decoded, 0, dest, pitch, dw, dh);
    }
    if (m_Format == kTexFormatAlpha16)
      return WriteAlpha16(source, sw, sh, dest, pitch, dw, dh);
    const ImageReference view(sw, sh, int32_t(GetRowBytesFromWidthAndFormat(sw, m_Format)), m_Format,
                              const_cast<uint8_t*>(source));
    // The texture's format decides here, not the source's. The Alpha8 row for A8L8 has no blitter
    // layout, so WritePixels would refuse it.
    if (m_D3DFormat == D3DFMT_A8L8)
      return WriteAlphaAsA8L8(view, dest, pitch, dw, dh);
    return WritePixels(view, m_Usage, dest, pitch, dw, dh);
  }

private:
  bool WriteBlocks(const uint8_t* source, int32_t width, int32_t height, uint8_t* dest, int32_t pitch)
  {
    // The size of a strip 4 texels high is the size of one row of blocks. A DXT1 level of 10 × 10
    // has 3 blocks of 8 bytes per row, so rowBytes is 24, and (10 + 3) / 4 gives 3 rows. Rounding
    // up keeps levels smaller than a block at one row.
    const int64_t rowBytes = CalculateImageSize(width, 4, m_Format);
    const int32_t rows = (height + 3) / 4;
    // The source rows are packed but the locked rows are pitch bytes apart. A block row longer
    // than the pitch would run into the next one, or past the end of the lock on the last.
    if (rowBytes <= 0 || rowBytes > pitch)
      return false;
    for (int32_t row = 0; row < rows; ++row)
      std::memcpy(dest + int64_t(row) * pitch, source + row * rowBytes, size_t(rowBytes));
    return true;
  }

  bool WritePixels(const ImageReference& source, int32_t usage, uint8_t* dest, int32_t pitch, int32_t dw, int32_t dh)
  {
    if (m_Record.pixelFormat.IsNone())
      return false;
    prcore::Surface target(dw, dh, pitch, m_Record.pixelFormat, dest);
    const ImageReference* from = &source;
    // Usage modes and colour space 2 need a pass through RGBA32. m_Level is made at the target
    // size, so the blit that follows only changes the layout; without this pass the blit does the
    // scaling as well.
    if (usage != 0 || m_ColorSpace == 2)
    {
      m_Level.SetSizeAndFormat(dw, dh, kTexFormatRGBA32, false);
      if (!ConvertTextureLevel(source, m_Level, usage, m_ColorSpace, m_Convert))
        return false;
      from = &m_Level;
    }
    prcore::Surface surface;
    if (!ToSurface(*from, surface))
      return false;
    const bool same = SameSize(from->GetWidth(), from->GetHeight(), dw, dh);
    // A plain copy keeps texels exact when the sizes match; bilinear filtering is used only when
    // the level really has to change size.
    target.BlitImage(surface, same ? prcore::BLIT_COPY : prcore::BLIT_BILINEAR_SCALE);
    return true;
  }

  bool WriteAlpha16(const uint8_t* source, int32_t sw, int32_t sh, uint8_t* dest, int32_t pitch, int32_t dw, int32_t dh)
  {
    if (!SameSize(sw, sh, dw, dh))
    {
      // ConvertAlpha16Rows does not scale and expects packed rows of the target width, so the
      // resize has to come first. m_Scaled16 is a member and still holds the texels when they are
      // converted.
      Scale16(source, sw, sh, m_Scaled16, dw, dh);
      source = m_Scaled16.data();
    }
    ConvertAlpha16Rows(dw, dh, m_D3DFormat, source, dest, pitch);
    return true;
  }

  bool WriteAlphaAsA8L8(const ImageReference& source, uint8_t* dest, int32_t pitch, int32_t dw, int32_t dh)
  {
    const ImageReference* from = &source;
    if (!SameSize(source.GetWidth(), source.GetHeight(), dw, dh))
    {
      // The resize is done on single alpha bytes, before they are doubled, so both bytes of a
      // texel come from the same filtered value.
      m_Level.SetSizeAndFormat(dw, dh, kTexFormatAlpha8, false);
      if (!m_Level.BlitImage(source, prcore::BLIT_BILINEAR_SCALE))
        return false;
      from = &m_Level;
    }
    for (int32_t y = 0; y < dh; ++y)
    {
      const uint8_t* in = from->GetImageData() + int64_t(y) * from->GetRowBytes();
      uint8_t* out = dest + int64_t(y) * pitch;
      // Luminance and alpha get the same byte: alpha 0x80 is stored as 0x80 0x80. The target step
      // is 2 bytes per texel, the source step 1.
      for (int32_t x = 0; x < dw; ++x)
        out[x * 2] = out[x * 2 + 1] = in[x];
    }
    return true;
  }

  int32_t m_Format;
  D3D9UploadFormat m_Record;
  D3DFORMAT m_D3DFormat;
  bool m_Decompress, m_Compressed;
  int32_t m_Usage, m_ColorSpace;
  // Three separate images, because one level can need them together: m_Decoded is the source of a
  // conversion that writes m_Level and gets m_Convert as well.
  Image m_Decoded, m_Level, m_Convert;
  std::vector<uint8_t> m_Scaled16;
};

// Whether texture is of this kind, size, format and level count.
bool SameTexture(IDirect3DBaseTexture9* texture, D3DRESOURCETYPE type, uint32_t width, uint32_t height,
                 uint32_t depth, uint32_t levels, D3DFORMAT format)
{
  // The type is compared first because the casts below are valid only for the matching interface.
  // Depth matters only for volume textures; the other kinds ignore the argument.
  if (texture->GetType() != type || texture->GetLevelCount() != levels)
    return false;
  if (type == D3DRTYPE_VOLUMETEXTURE)
  {
    D3DVOLUME_DESC desc{};
    return static_cast<IDirect3DVolumeTexture9*>(texture)->GetLevelDesc(0, &desc) == D3D_OK &&
           desc.Width == width && desc.Height == height && desc.Depth == depth && desc.Format == format;
  }
  D3DSURFACE_DESC desc{};
  const HRESULT hr = type == D3DRTYPE_CUBETEXTURE
                       ? static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(0, &desc)
                       : static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
  return hr == D3D_OK && desc.Width == width && desc.Height == height && desc.Format == format;
}

// The format data of a 2D or cube upload goes up in: RGBA32 when decoded.
int32_t DecodedFormat(int32_t format, bool decompress)
{
  return decompress ? kTexFormatRGBA32 : format;
}
}

DWORD GetD3D9SamplerOfUnit(int32_t unit)
{
  // Units 0 to 15 are the pixel samplers. Unit 16 becomes the first vertex sampler, 17 the second,
  // and so on, since Direct3D numbers those from a separate base.
  return unit < 16 ? DWORD(unit) : D3DVERTEXTEXTURESAMPLER0 + DWORD(unit - 16);
}

const D3D9UploadFormat& GetD3D9UploadFormat(int32_t format, bool specialUsage)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  const auto& rows = OwnRows();
  // Converting for a usage mode ends in a blit, so the row must have a blitter layout. The
  // fallback formats have one, which block and 16-bit alpha rows do not.
  if (specialUsage)
    return FallbackRow();
  switch (format)
  {
    case kTexFormatAlpha8:
      // The order of preference is A8, then A8L8 with doubled bytes, then the fallback colour
      // format. The A8L8 row takes its own path in LevelWriter.
      if (caps.d3d.hasTextureFormatA8)
        return rows[kTexFormatAlpha8];
      return caps.d3d.hasTextureFormatA8L8 ? kAlpha8AsA8L8 : FallbackRow();
    case kTexFormatDXT1:
    case kTexFormatDXT3:
    case kTexFormatDXT5:
      // Without S3TC support the fallback row is returned, which suits decoded data and not the
      // blocks themselves.
      return caps.hasS3TCCompression ? rows[format] : FallbackRow();
    case kTexFormatETC_RGB4:
      return rows[kTexFormatETC_RGB4];
    case kTexFormatATC_RGB4:
    case kTexFormatATC_RGBA8:
      return rows[HasAlphaTextureFormat(format) ? kTexFormatATC_RGBA8 : kTexFormatATC_RGB4];
    default:
      break;
  }
  // Row 0 has no Direct3D format. Upload2D reports that as an error, while the cube and 3D uploads
  // return without a message.
  if (format >= kTexFormatTiledFormat13 && format <= kTexFormatTiledFormat20)
    return rows[0];
  // The range test must come before the caps lookup, which uses format as an index. Zero,
  // negative, too large and unsupported formats all end at the fallback row.
  if (format > 0 && format < kOwnRowCount && caps.supportsTextureFormat[format])
    return rows[format];
  return FallbackRow();
}

void ConvertAlpha16Rows(int32_t width, int32_t rows, D3DFORMAT format, const uint8_t* source, uint8_t* destination,
                        int32_t destinationPitch)
{
  for (int32_t y = 0; y < rows; ++y)
  {
    // Source rows are packed at 2 bytes per texel, while target rows follow the pitch of the lock,
    // which may be wider.
    const uint8_t* in = source + int64_t(y) * width * 2;
    uint8_t* out = destination + int64_t(y) * destinationPitch;
    if (format == D3DFMT_L16)
    {
      std::memcpy(out, in, size_t(width) * 2);
      continue;
    }
    for (int32_t x = 0; x < width; ++x)
    {
      // The second byte is the high one in little-endian order, so a texel of 0xABCD is reduced to
      // 0xAB. The low byte is dropped.
      const uint32_t v = in[x * 2 + 1];
      if (format == D3DFMT_L8)
        out[x] = uint8_t(v);
      else
      {
        // Multiplying by 0x010101 puts the value in red, green and blue: 0xAB gives 0xFFABABAB. It
        // is at most 255, so nothing carries into the opaque alpha byte.
        const uint32_t texel = 0xFF000000u + v * 0x010101u;
        std::memcpy(out + x * 4, &texel, 4);
      }
    }
  }
}

TexturesD3D9::~TexturesD3D9()
{
  Clear();
}

bool TexturesD3D9::AddTexture(TextureID id, IDirect3DBaseTexture9* texture)
{
  // An id that is already present keeps its texture, and the one passed in gets no reference. The
  // caller sees this as false.
  auto [it, added] = m_Textures.try_emplace(id.m_ID);
  if (!added)
    return false;
  // This reference belongs to the record. DeleteTexture, Clear or Prepare gives it back when the
  // texture is removed or replaced.
  if (texture != nullptr)
    texture->AddRef();
  it->second.texture = texture;
  return true;
}

bool TexturesD3D9::RemoveTexture(TextureID id)
{
  return DeleteTexture(id);
}

bool TexturesD3D9::DeleteTexture(TextureID id)
{
  const auto it = m_Textures.find(id.m_ID);
  if (it == m_Textures.end())
    return false;
  if (it->second.texture != nullptr)
    it->second.texture->Release();
  m_Textures.erase(it);
  return true;
}

IDirect3DBaseTexture9* TexturesD3D9::Find(TextureID id) const
{
  const D3D9TextureRecord* record = FindRecord(id);
  return record != nullptr ? record->texture : nullptr;
}

const D3D9TextureRecord* TexturesD3D9::FindRecord(TextureID id) const
{
  const auto it = m_Textures.find(id.m_ID);
  return it != m_Textures.end() ? &it->second : nullptr;
}

bool TexturesD3D9::SetTexture(IDirect3DDevice9* device, int32_t unit, TextureID id) const
{
  const D3D9TextureRecord* record = FindRecord(id);
  if (record == nullptr || device == nullptr)
    return false;
  const DWORD sampler = GetD3D9SamplerOfUnit(unit);
  // The record's texture can be null, for example after a failed creation. Binding null empties
  // the sampler, and the call still returns true because the id is known.
  device->SetTexture(sampler, record->texture);
  // Sampler states belong to the device's sampler and not to the texture, so they are sent with
  // each bind; otherwise the sampler would keep those of the texture bound before.
  device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, record->address);
  device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, record->address);
  device->SetSamplerState(sampler, D3DSAMP_ADDRESSW, record->address);
  device->SetSamplerState(sampler, D3DSAMP_MINFILTER, record->minFilter);
  device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, record->magFilter);
  device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, record->mipFilter);
  device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, DWORD(record->anisotropy));
  device->SetSamplerState(sampler, D3DSAMP_SRGBTEXTURE, record->sRGB ? TRUE : FALSE);
  return true;
}

void TexturesD3D9::SetTextureParams(TextureID id, TextureDimension dim, int32_t filter, int32_t wrap,
                                    int32_t anisoLevel, bool hasMipMap, int32_t colorSpace)
{
  const auto it = m_Textures.find(id.m_ID);
  if (it == m_Textures.end())
    return;
  D3D9TextureRecord& record = it->second;
  const GraphicsCaps& caps = GetGraphicsCaps();
  // The result lies between 1 and the device limit: level 16 on a device with a maximum of 8 gives
  // 8, and level 0 gives 1. The inner max keeps the upper bound from falling below the lower one,
  // which std::clamp requires. Volume textures stay at 1.
  record.anisotropy = caps.hasAnisoFilter && dim != kTexDim3D ? std::clamp(anisoLevel, 1, std::max(caps.maxAnisoLevel, 1)) : 1;
  record.address = wrap == 0 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
  // Filter 2 blends between mip levels, so without them it is lowered to 1, which is linear within
  // a level and picks the nearest level.
  if (filter == 2 && !hasMipMap)
    filter = 1;
  record.minFilter = record.magFilter = filter == 1 || filter == 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  record.mipFilter = filter == 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  // Anisotropy above 1 replaces the minification filter whatever filter was asked for.
  // Magnification follows only if the device reports support for it and otherwise keeps the filter
  // chosen above.
  if (record.anisotropy > 1)
  {
    record.minFilter = D3DTEXF_ANISOTROPIC;
    if ((GetD3D9CapsRecord().TextureFilterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC) != 0)
      record.magFilter = D3DTEXF_ANISOTROPIC;
  }
  record.sRGB = colorSpace == 1 || colorSpace == 2;
}

void TexturesD3D9::Clear()
{
  for (auto& entry : m_Textures)
    if (entry.second.texture != nullptr)
      entry.second.texture->Release();
  m_Textures.clear();
}

template<class Texture, class Create>
Texture* TexturesD3D9::Prepare(TextureID id, D3DRESOURCETYPE type, uint32_t width, uint32_t height, uint32_t depth,
                               uint32_t levels, D3DFORMAT format, Create create)
{
  // Finds the record or makes a new one. Sampler settings live in the record, so they survive when
  // the texture in it is replaced.
  D3D9TextureRecord& record = m_Textures[id.m_ID];
  // A texture of the same kind, size, level count and format is reused and simply overwritten.
  // SameTexture has compared the type, which makes the cast valid.
  if (record.texture != nullptr && SameTexture(record.texture, type, width, height, depth, levels, format))
    return static_cast<Texture*>(record.texture);
  if (record.texture != nullptr)
    record.texture->Release();
  Texture* made = nullptr;
  // The old texture has been released by now, so a failure leaves the record with a null texture
  // and not with a dangling pointer. The id stays known, and a later upload can fill it.
  if (create(&made) != D3D_OK)
    made = nullptr;
  record.texture = made;
  return made;
}

void TexturesD3D9::Upload2D(IDirect3DDevice9* device, TextureID id, TextureDimension dim, const uint8_t* data,
                            int32_t dataSize, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                            int32_t skipMipLevels, int32_t usageMode, int32_t colorSpace, const GfxDeviceStats& stats)
{
  if (dim != kTexDim2D)
  {
    ErrorString("Incorrect texture dimension!");
    return;
  }
  if (device == nullptr || data == nullptr || dataSize <= 0 || width <= 0 || height <= 0)
    return;
  bool compressed = false, decompress = false;
  DecideTextureUploadFormat(format, usageMode, colorSpace, compressed, decompress);
  // Two formats are in use from here on. The row is looked up for the data after decoding, for
  // example RGBA32 for a decoded DXT5 texture, while the level chain and the writer keep the
  // original format because they read the source data.
  const int32_t uploadFormat = DecodedFormat(format, decompress);
  const D3D9UploadFormat& record = GetD3D9UploadFormat(uploadFormat, usageMode != 0);
  D3DFORMAT d3dFormat = record.d3dFormat;
  const GraphicsCaps::D3D9& d3dCaps = GetGraphicsCaps().d3d;
  // Without L16, the alpha goes into L8 as its high byte, or into opaque A8R8G8B8 as grey when L8
  // is missing too. The writer gets this d3dFormat and converts to match.
  if (uploadFormat == kTexFormatAlpha16 && !d3dCaps.hasTextureFormatL16)
    d3dFormat = d3dCaps.hasTextureFormatL8 ? D3DFMT_L8 : D3DFMT_A8R8G8B8;
  if (d3dFormat == D3DFMT_UNKNOWN)
  {
    ErrorString(FormatString("d3d: texture format %i has no Direct3D format", format).c_str());
    return;
  }

  // Without mip-mapping hardware the top level alone goes up, unskipped.
  const bool mipMaps = DeviceMipMaps(D3DPTEXTURECAPS_MIPMAP);
  TextureLevelChain chain(data, dataSize, width, height, format, mipMaps ? mipCount : 1);
  // Fitting may drop levels or shrink the target, so the level count and target size must be read
  // after this call. The texture is created from those values, not from width and height.
  FitTextureToMemory(chain, uploadFormat, compressed && !decompress, mipMaps ? skipMipLevels : 0, stats);
  const int32_t levels = chain.levelCount;

  HRESULT created = D3D_OK;
  IDirect3DTexture9* texture = Prepare<IDirect3DTexture9>(
    id, D3DRTYPE_TEXTURE, uint32_t(chain.targetWidth), uint32_t(chain.targetHeight), 1, uint32_t(levels), d3dFormat,
    [&](IDirect3DTexture9** out) {
      // Prepare returns only a pointer, so the result is also kept in created for the message
      // below. Managed textures can be locked directly and survive a device reset, so they need no
      // upload after one.
      created = device->CreateTexture(UINT(chain.targetWidth), UINT(chain.targetHeight), UINT(levels), 0, d3dFormat,
                                      D3DPOOL_MANAGED, out, nullptr);
      return created;
    });
  if (texture == nullptr)
  {
    LogPrintf("d3d: failed to create 2D texture id=%i w=%i h=%i mips=%i d3dfmt=%i [%s]\n", id.m_ID, chain.targetWidth,
              chain.targetHeight, levels, int32_t(d3dFormat), GetD3D9Error(created));
    return;
  }

  LevelWriter writer(format, record, d3dFormat, decompress, usageMode, colorSpace);
  for (int32_t level = 0; level < levels; ++level)
  {
    const uint8_t* source = chain.LevelData();
    if (source == nullptr)
      return;  // the data given ends before this level
    D3DLOCKED_RECT locked{};
    const HRESULT hr = texture->LockRect(UINT(level), &locked, nullptr, 0);
    if (hr != D3D_OK)
    {
      LogPrintf("d3d: failed to lock level %i of texture %i [%s]\n", level, id.m_ID, GetD3D9Error(hr));
      return;
    }
    // The result is not needed to go on: the level must be unlocked whether or not it was written,
    // and the chain must advance so that later levels read their own data.
    writer.Write(source, chain.sourceWidth, chain.sourceHeight, static_cast<uint8_t*>(locked.pBits), locked.Pitch,
                 chain.targetWidth, chain.targetHeight);
    texture->UnlockRect(UINT(level));
    NextTextureLevel(chain);
  }
}

void TexturesD3D9::UploadSubData2D(IDirect3DDevice9* device, TextureID id, const uint8_t* data, int32_t dataSize,
                                   int32_t mipLevel, int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t format)
{
  if (device == nullptr || data == nullptr || width <= 0 || height <= 0)
    return;
  if (mipLevel > 0 && !DeviceMipMaps(D3DPTEXTURECAPS_MIPMAP))
    return;
  IDirect3DBaseTexture9* base = Find(id);
  if (base == nullptr || base->GetType() != D3DRTYPE_TEXTURE)
    return;
  IDirect3DTexture9* texture = static_cast<IDirect3DTexture9*>(base);
  D3DSURFACE_DESC desc{};
  // The order of these tests matters. The sign is checked before the cast to DWORD, and desc is
  // filled in before its size is used. The sums are 64-bit, so a huge x or width cannot wrap
  // around and pass as inside.
  const bool inside = mipLevel >= 0 && DWORD(mipLevel) < texture->GetLevelCount() &&
                      texture->GetLevelDesc(UINT(mipLevel), &desc) == D3D_OK && x >= 0 && y >= 0 &&
                      int64_t(x) + width <= int64_t(desc.Width) && int64_t(y) + height <= int64_t(desc.Height);
  if (!inside)
  {
    LogPrintf("d3d: failed to lock sub level %i of texture %i [%s]\n", mipLevel, id.m_ID,
              "rectangle outside the level");
    return;
  }
  // The data holds just the rectangle, packed, so its size follows from width, height and format.
  // Checking it before the lock keeps the writer from reading past the end of data.
  const int64_t needed = CalculateImageSize(width, height, format);
  if (needed <= 0 || needed > int64_t(dataSize))
  {
    ErrorString("d3d: texture sub-image data is smaller than its rectangle");
    return;
  }
  const D3D9UploadFormat& record = GetD3D9UploadFormat(format, false);
  // The data must fit the texture's own texels: the same Direct3D format,
  // or the same blitter size (X8R8G8B8 beside A8R8G8B8), or 16-bit alpha
  // converted into what the texture holds.
  const bool fits = record.d3dFormat == desc.Format || format == kTexFormatAlpha16 ||
                    (record.bytesPerPixel != 0 && record.bytesPerPixel * 8 == GetBitsPerPixelFromD3DFormat(desc.Format));
  if (!fits)
  {
    ErrorString(FormatString("d3d: sub-image format %i does not match texture %i", format, id.m_ID).c_str());
    return;
  }
  // Right and bottom are exclusive: x 4, y 8 with a size of 16 × 4 gives {4, 8, 20, 12}. The lock
  // then points at the rectangle's first texel, so the writer needs no offset, but the pitch is
  // still that of the level.
  const RECT rect{x, y, x + width, y + height};
  D3DLOCKED_RECT locked{};
  const HRESULT hr = texture->LockRect(UINT(mipLevel), &locked, &rect, 0);
  if (hr != D3D_OK)
  {
    LogPrintf("d3d: failed to lock sub level %i of texture %i [%s]\n", mipLevel, id.m_ID, GetD3D9Error(hr));
    return;
  }
  // The texture's own format is passed, so alpha data is converted to what the texture holds.
  // Source and target sizes are equal, so nothing is scaled, and no usage or colour space
  // conversion takes place.
  LevelWriter writer(format, record, desc.Format, false, 0, 0);
  writer.Write(data, width, height, static_cast<uint8_t*>(locked.pBits), locked.Pitch, width, height);
  texture->UnlockRect(UINT(mipLevel));
}

void TexturesD3D9::UploadCube(IDirect3DDevice9* device, TextureID id, const uint8_t* data, int32_t dataSize,
                              int32_t faceDataSize, int32_t size, int32_t format, int32_t mipCount,
                              int32_t colorSpace)
{
  if (device == nullptr || !GetGraphicsCaps().hasCubemaps || data == nullptr || dataSize <= 0 || faceDataSize <= 0 ||
      size <= 0)
    return;
  int32_t usage = 0;
  bool compressed = false, decompress = false;
  DecideTextureUploadFormat(format, usage, colorSpace, compressed, decompress);
  const D3D9UploadFormat& record = GetD3D9UploadFormat(DecodedFormat(format, decompress), false);
  if (record.d3dFormat == D3DFMT_UNKNOWN)
    return;
  // The level count is held between 1 and the full chain, so a count of 12 for a 256 cube becomes
  // 9. A device without cube mip-mapping gets the top level alone.
  const int32_t levels = DeviceMipMaps(D3DPTEXTURECAPS_MIPCUBEMAP)
                           ? std::clamp(mipCount, 1, CalculateMipMapCount3D(size, size, 1))
                           : 1;
  HRESULT created = D3D_OK;
  IDirect3DCubeTexture9* texture = Prepare<IDirect3DCubeTexture9>(
    id, D3DRTYPE_CUBETEXTURE, uint32_t(size), uint32_t(size), 1, uint32_t(levels), record.d3dFormat,
    [&](IDirect3DCubeTexture9** out) {
      created = device->CreateCubeTexture(UINT(size), UINT(levels), 0, record.d3dFormat, D3DPOOL_MANAGED, out, nullptr);
      return created;
    });
  if (texture == nullptr)
  {
    LogPrintf("d3d: failed to create cubemap id=%i size=%i mips=%i d3dfmt=%i [%s]\n", id.m_ID, size, levels,
              int32_t(record.d3dFormat), GetD3D9Error(created));
    return;
  }
  LevelWriter writer(format, record, record.d3dFormat, decompress, 0, colorSpace);
  for (int32_t face = 0; face < 6; ++face)
  {
    // Faces lie faceDataSize bytes apart. With 100 bytes per face and 250 in total, faces 0 and 1
    // are complete, face 2 gets the remaining 50, and face 3 would start at 300, so the upload
    // ends there.
    const int64_t offset = int64_t(face) * faceDataSize;
    if (offset >= dataSize)
      return;
    // Each face restarts its own chain at the full size. The cube is created at that size, without
    // the memory fitting that Upload2D does.
    TextureLevelChain chain(data + offset, std::min<int64_t>(faceDataSize, dataSize - offset), size, size, format,
                            mipCount);
    for (int32_t level = 0; level < levels && chain.LevelData() != nullptr; ++level)
    {
      // Direct3D numbers the faces +X, -X, +Y, -Y, +Z, -Z from 0, so the data must hold them in
      // that order.
      const D3DCUBEMAP_FACES d3dFace = D3DCUBEMAP_FACES(face);
      D3DLOCKED_RECT locked{};
      const HRESULT hr = texture->LockRect(d3dFace, UINT(level), &locked, nullptr, 0);
      if (hr != D3D_OK)
      {
        LogPrintf("d3d: failed to lock level %i of face %i of cubemap %i [%s]\n", level, face, id.m_ID,
                  GetD3D9Error(hr));
        return;
      }
      writer.Write(chain.LevelData(), chain.sourceWidth, chain.sourceHeight, static_cast<uint8_t*>(locked.pBits),
                   locked.Pitch, chain.targetWidth, chain.targetHeight);
      texture->UnlockRect(d3dFace, UINT(level));
      NextTextureLevel(chain);
    }
  }
}

void TexturesD3D9::Upload3D(IDirect3DDevice9* device, TextureID id, const uint8_t* data, int32_t dataSize,
                            int32_t width, int32_t height, int32_t depth, int32_t format, int32_t mipCount)
{
  if (device == nullptr || !GetGraphicsCaps().has3DTexture || data == nullptr || dataSize <= 0 || width <= 0 ||
      height <= 0 || depth <= 0)
    return;
  // The level loop below steps through the data slice by slice, each made of plain texel rows,
  // which does not fit block data.
  if (IsAnyCompressedTextureFormat(format))
  {
    ErrorString("d3d: 3D textures need an uncompressed format");
    return;
  }
  const D3D9UploadFormat& record = GetD3D9UploadFormat(format, false);
  D3DFORMAT d3dFormat = record.d3dFormat;
  if (format == kTexFormatAlpha16)
  {
    const GraphicsCaps::D3D9& d3dCaps = GetGraphicsCaps().d3d;
    d3dFormat = !d3dCaps.hasTextureFormatL16 && d3dCaps.hasTextureFormatL8 ? D3DFMT_L8 : D3DFMT_A8R8G8B8;
  }
  if (d3dFormat == D3DFMT_UNKNOWN)
    return;
  const int32_t levels = std::clamp(mipCount, 1, CalculateMipMapCount3D(width, height, depth));
  HRESULT created = D3D_OK;
  IDirect3DVolumeTexture9* texture = Prepare<IDirect3DVolumeTexture9>(
    id, D3DRTYPE_VOLUMETEXTURE, uint32_t(width), uint32_t(height), uint32_t(depth), uint32_t(levels), d3dFormat,
    [&](IDirect3DVolumeTexture9** out) {
      created = device->CreateVolumeTexture(UINT(width), UINT(height), UINT(depth), UINT(levels), 0, d3dFormat,
                                            D3DPOOL_MANAGED, out, nullptr);
      return created;
    });
  if (texture == nullptr)
  {
    LogPrintf("d3d: failed to create 3D texture id=%i w=%i h=%i d=%i mips=%i d3dfmt=%i [%s]\n", id.m_ID, width, height,
              depth, levels, int32_t(d3dFormat), GetD3D9Error(created));
    return;
  }
  LevelWriter writer(format, record, d3dFormat, false, 0, 0);
  int64_t offset = 0;
  for (int32_t level = 0; level < levels; ++level)
  {
    // Image sizes count one slice for uncompressed formats.
    const int64_t slice = CalculateImageSize(width, height, format);
    // Dividing what is left by depth avoids a product that could overflow. For 4 × 4 × 4 RGBA32
    // texels in 260 bytes, a slice is 64 and 260 / 4 is 65, so level 0 fits. Level 1 needs 16 per
    // slice but only 4 / 2 is left, so the upload stops there.
    if (slice <= 0 || slice > (int64_t(dataSize) - offset) / depth)
      return;
    D3DLOCKED_BOX locked{};
    const HRESULT hr = texture->LockBox(UINT(level), &locked, nullptr, 0);
    if (hr != D3D_OK)
    {
      LogPrintf("d3d: failed to lock level %i of 3D texture %i [%s]\n", level, id.m_ID, GetD3D9Error(hr));
      return;
    }
    // Slices are packed in the source but SlicePitch apart in the locked box, so each one is
    // written as a separate 2D image.
    for (int32_t z = 0; z < depth; ++z)
      writer.Write(data + offset + z * slice, width, height,
                   static_cast<uint8_t*>(locked.pBits) + int64_t(z) * locked.SlicePitch, locked.RowPitch, width,
                   height);
    texture->UnlockBox(UINT(level));
    offset += slice * depth;
    // All three sides shrink together, each stopping at 1, so 5 × 3 × 1 is followed by 2 × 1 × 1.
    // Changing the parameters is harmless to the creation lambda, which refers to them but has
    // already run.
    width = Halve(width);
    height = Halve(height);
    depth = Halve(depth);
  }
}
