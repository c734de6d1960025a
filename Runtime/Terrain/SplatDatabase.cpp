/*
 * Stores a terrain's splat weights in alpha textures, four splats to a texture, and blends the
 * splat textures by those weights into one base map. Edits to prototypes or resolutions rebuild
 * the base map at once, whereas SetAlphamaps and PostLoad only mark it dirty for
 * RecalculateBasemapIfDirty. RecalculateBasemap sets up a fixed-point sampler per splat, gathers
 * the weights as bytes through GetAlphamapBytes and sums the weighted texels row by row.
 * UploadBasemap is a separate step, so the pixels can be computed without it.
 */
#include "Runtime/Terrain/SplatDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr int32_t kFixedOne = 65536;

// Splat textures are resolved on the loading thread too, where only objects
// already in the table may be looked at.
Texture2D* ResolveSplatTexture(PPtr<Texture2D> reference)
{
  if (reference.IsNull())
    return nullptr;
  if (CurrentThreadIsMainThread())
    return reference.Dereference();
  Object* object = FindObjectByIdLocked(reference.GetInstanceID());
  // The id alone does not prove the type, so the class is checked before the cast.
  return object != nullptr && object->IsDerivedFrom(Texture2D::kClassID) ? static_cast<Texture2D*>(object) : nullptr;
}

// One splat's nearest-texel walk over its texture in 16.16 fixed point.
struct SplatSampler
{
  // The defaults describe a single white texel that is never stepped off. A splat whose setup
  // returns early therefore contributes plain white, scaled by its weight.
  std::vector<uint32_t> pixels{0xFFFFFFFFu};
  int32_t width = 1;
  // Position AND mask never exceeds the mask, which keeps the texel index inside the texture. It
  // equals a true wrap-around when the size is a power of two.
  uint32_t maskX = kFixedOne - 1, maskY = kFixedOne - 1;
  uint32_t stepX = 0, stepY = 0, startX = 0, curY = 0;
};

void SetUpSplatSampler(SplatSampler& sampler, const SplatPrototype& splat, int32_t index, int32_t resolution,
                       const Vector3f& size, Texture2D*& colorSpaceSource)
{
  if (!splat.HasUsableTileSize())
  {
    ErrorString(FormatString("Terrain splat %d has a tile size that is not positive and finite.", int(index)).c_str());
    return;
  }
  Texture2D* texture = ResolveSplatTexture(splat.texture);
  if (texture == nullptr)
  {
    ErrorString(FormatString("Terrain splat %d is null.", int(index)).c_str());
    return;
  }
  const float tilesX = size.x / splat.tileSize.x, tilesZ = size.z / splat.tileSize.y;
  // Base map texels covered by one tile, at least 1 so the division below is defined. A 1000 unit
  // terrain with tiles of 10 has 100 tiles; at resolution 1024 that is 10 texels each.
  const int32_t pixelsPerTileX = std::max(1, int32_t(float(resolution) / tilesX));
  const int32_t pixelsPerTileZ = std::max(1, int32_t(float(resolution) / tilesZ));
  const int64_t ratio =
    int64_t(texture->GetDataWidth()) * texture->GetDataHeight() / (int64_t(pixelsPerTileZ) * pixelsPerTileX);
  // Half the base-2 logarithm of the area ratio picks the mip closest in density without going
  // below it. A 512 x 512 texture over 10 x 10 texels has ratio 2621, giving 5.68, so mip 5 with
  // 16 x 16 texels. A texture smaller than its area has ratio 0 and uses mip 0.
  int32_t mip = ratio > 0 ? int32_t(0.5 * std::log(double(ratio)) / std::log(2.0)) : 0;
  mip = std::clamp(mip, 0, std::max(0, texture->CountMipmaps() - 1));
  // Block formats cannot be decompressed below a minimum size, so the smallest mips are read into
  // a larger buffer.
  const int32_t minSize = std::max(1, GetTextureFormatMinDecompressSize(texture->GetTextureFormat()));
  const int32_t w = std::max(texture->GetDataWidth() >> mip, minSize);
  const int32_t h = std::max(texture->GetDataHeight() >> mip, minSize);

  sampler.pixels.assign(size_t(w) * h, 0u);
  ImageReference destination(w, h, w * 4, kTexFormatRGBA32, sampler.pixels.data());
  if (!texture->ReadMipAsRGBA32(mip, destination))
  {
    // Zeroed pixels add nothing to the base map, unlike the white default of a splat that was
    // never set up.
    std::fill(sampler.pixels.begin(), sampler.pixels.end(), 0u);
    ErrorString("Failed to get pixels of splat texture");
  }
  sampler.width = w;
  sampler.maskX = uint32_t(w) * kFixedOne - 1;
  sampler.maskY = uint32_t(h) * kFixedOne - 1;
  // Source texels per base map texel in 16.16. In the example above, 16 * 100 / 1024 = 1.5625,
  // stored as 102400.
  sampler.stepX = uint32_t(float(w) * tilesX / float(resolution) * float(kFixedOne));
  sampler.stepY = uint32_t(float(h) * tilesZ / float(resolution) * float(kFixedOne));
  // The cast through int32_t keeps negative offsets in two's complement, which the mask then
  // wraps: -4 texels in a 16 wide texture become 12.
  sampler.startX = uint32_t(int32_t(float(w) * (splat.tileOffset.x / splat.tileSize.x) * float(kFixedOne)));
  const uint32_t offsetY = uint32_t(int32_t(float(h) * (splat.tileOffset.y / splat.tileSize.y) * float(kFixedOne)));
  // Half a step moves the sample to the centre of the target texel. For x the same is done at the
  // start of each row.
  sampler.curY = (sampler.stepY / 2 + offsetY) & sampler.maskY;
  if (texture->GetStoredColorSpace() != 0)
    colorSpaceSource = texture;
}

// Mip 0 of a map as RGBA32 bytes; false without pixels.
bool ReadAlphaTextureBytes(const Texture2D& texture, std::vector<uint8_t>& bytes)
{
  const int32_t w = texture.GetDataWidth(), h = texture.GetDataHeight();
  if (w <= 0 || h <= 0)
    return false;
  bytes.assign(size_t(w) * h * 4, 0);
  ImageReference destination(w, h, w * 4, kTexFormatRGBA32, bytes.data());
  return texture.ReadMipAsRGBA32(0, destination);
}
}  // namespace

// The alpha textures this database made have no other owner and go with it;
// loaded or given ones belong to whoever made them.
SplatDatabase::~SplatDatabase()
{
  DeleteObject(m_BaseMap);
  // Ids stay in this list after SetSplatPrototypes has destroyed a texture, so each one is looked
  // up here rather than kept as a pointer.
  for (int32_t id : m_MadeAlphaTextures)
    DeleteObject(FindObjectById(id));
}

int32_t SplatDatabase::GetDrawnSplatCount() const
{
  const int32_t count = GetSplatCount();
  // Logged once until SetSplatPrototypes resets the flag, since this runs on each base map
  // rebuild.
  if (count > kMaxSplats && !m_LoggedTooManySplats)
  {
    m_LoggedTooManySplats = true;
    ErrorString(FormatString("Terrain has %d splat layers; only the first %d are drawn.", int(count), int(kMaxSplats)).c_str());
  }
  return std::min(count, kMaxSplats);
}

void SplatDatabase::PostLoad(PostLoadMode mode)
{
  if ((mode & 2) != 0)
    return;
  const int32_t needed = GetNeededAlphaTextureCount();
  // Only grows the list; surplus maps are kept.
  if (int32_t(m_AlphaTextures.size()) < needed)
    m_AlphaTextures.resize(size_t(needed));
  for (int32_t k = 0; k < needed; ++k)
  {
    if (GetAlphaTexture(k) != nullptr)
      continue;
    // Channel 0 of the first map belongs to splat 0. Filling it with 1 and everything else with 0
    // makes a fresh terrain show its first splat fully.
    const ColorRGBAf color = k == 0 ? ColorRGBAf(1.0f, 0.0f, 0.0f, 0.0f) : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    m_AlphaTextures[size_t(k)] = CreateAlphaTexture(color);
  }
  m_BasemapDirty = true;
}

Texture2D* SplatDatabase::GetAlphaTexture(int32_t index) const
{
  if (index < 0 || index >= int32_t(m_AlphaTextures.size()))
    return nullptr;
  return m_AlphaTextures[size_t(index)].Dereference();
}

bool SplatDatabase::SetSplatPrototypes(const std::vector<SplatPrototype>& splats)
{
  // Refused before anything is touched, so the old splats and weights survive.
  if (int32_t(splats.size()) > kMaxSplats)
  {
    ErrorString(FormatString("A terrain holds at most %d splat layers; the %d given were refused.", int(kMaxSplats),
                             int(splats.size()))
                  .c_str());
    return false;
  }
  // Rounds up to whole maps of four channels: 5 splats need 2.
  const size_t needed = (splats.size() + 3) / 4;
  while (m_AlphaTextures.size() < needed)
  {
    const ColorRGBAf color = m_AlphaTextures.empty() ? ColorRGBAf(1.0f, 0.0f, 0.0f, 0.0f) : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    m_AlphaTextures.push_back(CreateAlphaTexture(color));
  }
  for (size_t k = needed; k < m_AlphaTextures.size(); ++k)
    DeleteObject(m_AlphaTextures[k].Dereference());
  // The maps that remain keep their pixels, so weights stay with the splat index, not with the
  // prototype now placed there.
  m_AlphaTextures.resize(needed);
  m_Splats = splats;
  m_LoggedTooManySplats = false;
  // Has to follow the assignment of m_Splats, which the samplers read.
  RecalculateBasemap(true);
  return true;
}

void SplatDatabase::SetAlphamapResolution(int32_t resolution)
{
  m_AlphamapResolution = std::clamp(resolution, kMinResolution, kMaxResolution);
  for (size_t k = 0; k < m_AlphaTextures.size(); ++k)
  {
    Texture2D* texture = m_AlphaTextures[k].Dereference();
    if (texture == nullptr)
      continue;
    texture->ResizeWithFormat(m_AlphamapResolution, m_AlphamapResolution, kTexFormatARGB32, true);
    // Existing weights are not resampled: a resolution change resets the terrain to its first
    // splat.
    FillAlphaTexture(*texture, k == 0 ? ColorRGBAf(1.0f, 0.0f, 0.0f, 0.0f) : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f));
  }
  RecalculateBasemap(true);
}

void SplatDatabase::SetBaseMapResolution(int32_t resolution)
{
  m_BaseMapResolution = std::clamp(resolution, kMinResolution, kMaxResolution);
  RecalculateBasemap(true);
}

bool SplatDatabase::GetAlphamaps(int32_t x, int32_t y, int32_t width, int32_t height, float* out) const
{
  const int32_t n = GetSplatCount();
  const int32_t a = m_AlphamapResolution;
  // Comparing with a - x rather than adding x + width avoids integer overflow. An empty rectangle
  // is accepted.
  if (x < 0 || y < 0 || width < 0 || height < 0 || width > a - x || height > a - y)
  {
    ErrorString("Trying to access out-of-bounds alphamap information.");
    return false;
  }
  // Weights are laid out by row, column, then splat. A missing or undersized map leaves its zeros
  // in place, and the call still returns true.
  std::fill(out, out + size_t(width) * height * n, 0.0f);
  std::vector<ColorRGBAf> block(size_t(width) * height);
  for (int32_t k = 0; k * 4 < n; ++k)
  {
    const Texture2D* texture = GetAlphaTexture(k);
    if (texture == nullptr)
    {
      ErrorString(FormatString("splatdatabase alphamap %d is null", int(k)).c_str());
      continue;
    }
    // A map of the wrong size is read within its own pixels.
    const int32_t w = std::clamp(texture->GetDataWidth() - x, 0, width);
    const int32_t h = std::clamp(texture->GetDataHeight() - y, 0, height);
    if (w == 0 || h == 0 || !texture->GetPixels(x, y, w, h, 0, block.data(), 0))
      continue;
    // The block is packed to the clamped width w, while out keeps rows of the requested width,
    // hence the two strides. With width 2 and n = 5, splat 4 of pixel (1, 0) is at (0 * 2 + 1) * 5
    // + 4 = 9.
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i)
        for (int32_t c = 0; c < 4 && 4 * k + c < n; ++c)
          out[(size_t(j) * width + i) * n + 4 * k + c] = block[size_t(j) * w + i][c];
  }
  return true;
}

bool SplatDatabase::SetAlphamaps(int32_t x, int32_t y, int32_t width, int32_t height, const float* weights)
{
  const int32_t n = GetSplatCount();
  const int32_t a = m_AlphamapResolution;
  if (x < 0 || y < 0 || width < 0 || height < 0 || width > a - x || height > a - y)
  {
    ErrorString("Trying to access out-of-bounds alphamap information.");
    return false;
  }
  std::vector<ColorRGBAf> block(size_t(width) * height);
  for (int32_t k = 0; k * 4 < n; ++k)
  {
    Texture2D* texture = GetAlphaTexture(k);
    if (texture == nullptr)
    {
      ErrorString(FormatString("splatdatabase alphamap %d is null", int(k)).c_str());
      continue;
    }
    // Channels past the last splat are written as 0: with 5 splats the second map uses only its
    // first. The weights are not normalised here.
    for (size_t p = 0; p < block.size(); ++p)
      for (int32_t c = 0; c < 4; ++c)
        block[p][c] = 4 * k + c < n ? weights[p * n + 4 * k + c] : 0.0f;
    texture->SetPixels(x, y, width, height, int32_t(block.size()), block.data(), 0, 0);
    texture->UpdateImageData();
  }
  // Marking instead of rebuilding lets a series of edits share one rebuild.
  m_BasemapDirty = true;
  return true;
}

bool SplatDatabase::RecalculateBasemapIfDirty()
{
  if (!m_BasemapDirty)
    return false;
  RecalculateBasemap(true);
  return true;
}

void SplatDatabase::GetAlphamapBytes(uint8_t* out) const
{
  const int32_t n = GetDrawnSplatCount();
  const int32_t a = m_AlphamapResolution;
  // The caller must supply a * a * n bytes, with n as returned by GetDrawnSplatCount. A map that
  // is missing or cannot be read keeps weight 0.
  std::memset(out, 0, size_t(a) * a * n);
  std::vector<uint8_t> bytes;
  for (int32_t k = 0; k * 4 < n; ++k)
  {
    // Goes through ResolveSplatTexture rather than GetAlphaTexture because this may run on the
    // loading thread.
    const Texture2D* texture = ResolveSplatTexture(k < int32_t(m_AlphaTextures.size()) ? m_AlphaTextures[size_t(k)] : PPtr<Texture2D>());
    if (texture == nullptr)
    {
      ErrorString(FormatString("splatdatabase alphamap %d is null", int(k)).c_str());
      continue;
    }
    if (!ReadAlphaTextureBytes(*texture, bytes))
      continue;
    // A map of the wrong size is read within its pixels; the rest weighs 0.
    const int32_t w = std::min(texture->GetDataWidth(), a), h = std::min(texture->GetDataHeight(), a);
    const int32_t channels = std::min(4, n - 4 * k);
    for (int32_t y = 0; y < h; ++y)
    {
      // The source row uses the texture's own width and the target row uses a, which differ for a
      // map of the wrong size.
      const uint8_t* row = bytes.data() + size_t(y) * texture->GetDataWidth() * 4;
      uint8_t* target = out + size_t(y) * a * n + 4 * k;
      for (int32_t x = 0; x < w; ++x)
        for (int32_t c = 0; c < channels; ++c)
          target[size_t(x) * n + c] = row[x * 4 + c];
    }
  }
}

void SplatDatabase::RecalculateBasemap(bool upload)
{
  const int32_t r = m_BaseMapResolution;
  if (m_BaseMap == nullptr)
  {
    // The new texture gets its instance id later, in UploadBasemap. If creation fails or there are
    // no pixels, the early return leaves the dirty flag as it was.
    m_BaseMap = static_cast<Texture2D*>(ProduceObject<Texture2D>(kMemTexture, kCreateObjectDefault));
    if (m_BaseMap == nullptr)
      return;
    m_BaseMap->Reset();
    m_BaseMap->InitTexture(r, r, kTexFormatRGBA32, Texture2D::kMipmapMask | Texture2D::kNoDestroy, 1);
  }
  else if (m_BaseMap->GetDataWidth() != r || m_BaseMap->GetDataHeight() != r ||
           m_BaseMap->GetTextureFormat() != kTexFormatRGBA32 || !m_BaseMap->HasMipMap())
  {
    m_BaseMap->ResizeWithFormat(r, r, kTexFormatRGBA32, true);
  }
  uint32_t* target = reinterpret_cast<uint32_t*>(m_BaseMap->GetRawImageData());
  if (target == nullptr)
    return;

  const int32_t n = GetDrawnSplatCount();
  if (n == 0)
  {
    // Without splats the base map is opaque white.
    std::fill(target, target + size_t(r) * r, 0xFFFFFFFFu);
  }
  else
  {
    const Vector3f size = m_Owner != nullptr ? m_Owner->GetHeightmap().GetSize() : Vector3f(1.0f, 1.0f, 1.0f);
    std::vector<SplatSampler> samplers(static_cast<size_t>(n));
    Texture2D* colorSpaceSource = nullptr;
    for (int32_t s = 0; s < n; ++s)
      SetUpSplatSampler(samplers[size_t(s)], m_Splats[size_t(s)], s, r, size, colorSpaceSource);
    m_BaseMap->SetStoredColorSpaceNoApply(colorSpaceSource != nullptr ? 1 : 0);

    const int32_t a = m_AlphamapResolution;
    std::vector<uint8_t> alpha(size_t(a) * a * n);
    GetAlphamapBytes(alpha.data());
    // Weight texels per base map texel in 16.16: 512 over 1024 gives 32768, so each weight serves
    // two texels. The division rounds down, so ax >> 16 stays below a for all x below r.
    const uint32_t alphaStep = uint32_t((int64_t(a) * kFixedOne) / r);
    uint32_t ay = 0;
    for (int32_t y = 0; y < r; ++y, ay += alphaStep)
    {
      uint32_t* row = target + size_t(y) * r;
      // The splats are added into the row, so it has to start at zero.
      std::fill(row, row + r, 0u);
      const uint8_t* alphaRow = alpha.data() + size_t(ay >> 16) * a * n;
      for (int32_t s = 0; s < n; ++s)
      {
        // One splat a pass over the row keeps its texel row in cache.
        SplatSampler& sampler = samplers[size_t(s)];
        const uint32_t* texels = sampler.pixels.data() + size_t(sampler.curY >> 16) * sampler.width;
        uint32_t curX = (sampler.startX + sampler.stepX / 2) & sampler.maskX;
        uint32_t ax = 0;
        for (int32_t x = 0; x < r; ++x, ax += alphaStep)
        {
          const uint32_t t = texels[curX >> 16];
          const uint32_t weight = alphaRow[size_t(ax >> 16) * n + s];
          // Scales bytes 0 and 2 in one multiplication and byte 1 in another; the masks drop
          // fractions that would spill into a neighbour. 255 at weight 255 gives 65025 >> 8 = 254.
          // The sums do not saturate, so a texel's weights should add up to about 255 at most.
          // Byte 3 receives nothing and stays 0.
          row[x] += (((t & 0x00FF00FFu) * weight >> 8) & 0x00FF00FFu) + ((((t >> 8) & 0xFFu) * weight) & 0x0000FF00u);
          curX = (curX + sampler.stepX) & sampler.maskX;
        }
        // The vertical position lives in the sampler across rows, so it must advance exactly once
        // per row.
        sampler.curY = (sampler.curY + sampler.stepY) & sampler.maskY;
      }
    }
  }
  // The smaller levels derive from level 0, so this has to come after the blend.
  m_BaseMap->RebuildMipMap();
  if (upload)
    UploadBasemap();
  m_BasemapDirty = false;
}

void SplatDatabase::UploadBasemap()
{
  if (m_BaseMap == nullptr)
    return;
  // An id of 0 marks a base map that has not been through here yet, so registration, flags and
  // wrap mode are set once.
  if (m_BaseMap->GetInstanceID() == 0)
  {
    AssignInstanceId(m_BaseMap);
    m_BaseMap->SetHideFlags(kHideAndDontSave);
    m_BaseMap->GetSettings().m_WrapMode = TextureSettings::kWrapClamp;
  }
  m_BaseMap->PostLoad(kPostLoadDefault);
}

void SplatDatabase::FillAlphaTexture(Texture2D& texture, const ColorRGBAf& color) const
{
  ImageReference level;
  if (!texture.GetImageReference(&level, 0, 0))
  {
    ErrorString("Unable to retrieve image reference");
    return;
  }
  // Adding 0.5 rounds to nearest before the truncating cast: 0.5 becomes 128 and 1.0 becomes 255.
  const auto toByte = [](float value) { return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); };
  ColorRGBA32 fill;
  fill.r = toByte(color.r);
  fill.g = toByte(color.g);
  fill.b = toByte(color.b);
  fill.a = toByte(color.a);
  level.ClearImage(fill, 3);
  texture.UpdateImageData();
}

Texture2D* SplatDatabase::CreateAlphaTexture(const ColorRGBAf& color)
{
  Texture2D* texture = static_cast<Texture2D*>(ProduceObject<Texture2D>(kMemTexture, kCreateObjectDefault));
  if (texture == nullptr)
    return nullptr;
  // The id must exist before it is recorded, since the destructor finds the texture by it.
  AssignInstanceId(texture);
  m_MadeAlphaTextures.push_back(texture->GetInstanceID());
  texture->Reset();
  texture->PostLoad(kPostLoadCreated);
  texture->ResizeWithFormat(m_AlphamapResolution, m_AlphamapResolution, kTexFormatARGB32, true);
  texture->GetSettings().m_WrapMode = TextureSettings::kWrapClamp;
  // Follows the resize, so the fill covers the texture at its final size.
  FillAlphaTexture(*texture, color);
  texture->SetName(FormatString("SplatAlpha %u", unsigned(m_AlphaTextures.size())).c_str());
  return texture;
}
