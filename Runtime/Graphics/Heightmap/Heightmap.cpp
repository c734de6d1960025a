/*
 * Keeps a square grid of 16-bit terrain heights together with what is derived from it: an error
 * and a height range per patch and level, and a physics height field with its colliders. A write
 * through SetHeights goes to the grid, then to the height field and colliders, then to the patch
 * tables, and last to the owner's users. Samples are stored x-major, at x * m_Height + y, and the
 * patch tables are laid out level by level, finest first. Changes to the resolution, the size or
 * the heights must refresh these copies, since the queries read them without checking.
 */
#include "Runtime/Graphics/Heightmap/Heightmap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/BitUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// A patch error still to be computed.
constexpr float kDeferredError = std::numeric_limits<float>::infinity();
// One stored unit as a normalised height, the inverse of the factor in QuantiseHeight, so heights
// read with GetHeights and written back unchanged keep their stored values.
constexpr float kNormalisedStep = 1.0f / 32766.0f;
const char* const kOutOfBounds = "Trying to access out-of-bounds terrain height information.";

// Patches of all levels of a grid of the given levels.
int32_t PatchCountForLevels(int32_t levels) { return ((1 << (2 * (levels + 1))) - 1) / 3; }

bool BlockInside(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t gridWidth, int32_t gridHeight)
{
  // Compares against the room left rather than adding base and extent, which could overflow. An
  // empty block passes, even one starting right at the far edge.
  return xBase >= 0 && yBase >= 0 && width >= 0 && height >= 0 && width <= gridWidth - xBase && height <= gridHeight - yBase;
}

}  // namespace

Vector3f Heightmap::NormalizeOrZero(const Vector3f& v)
{
  const float length = Magnitude(v);
  // A NaN length fails the comparison as well and gives the zero vector.
  return length > 0.0f ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
}

// Whole from the start (a flat 33 x 33 grid), so an asset that is queried
// before any resolution is set or data read answers from a grid.
Heightmap::Heightmap(TerrainData* owner) : m_Owner(owner) { ResetTables(1); }

Heightmap::~Heightmap()
{
  // The height field can only be given back while the physics SDK still exists.
  if (m_HeightField != nullptr && GetPhysicsSDK() != nullptr)
    GetPhysicsSDK()->ReleaseHeightField(*m_HeightField);
  m_HeightField = nullptr;
  m_TerrainColliders.clear();
}

// --- Resolution and size ------------------------------------------------------------

int32_t Heightmap::GetAdjustedSize(int32_t size)
{
  const uint32_t q = size > 0 ? uint32_t(size / 17) : 0u;
  uint32_t p = 0;
  if (q != 0)
  {
    // Rounds q up to a power of two by filling the bits below the top one of q - 1 and adding 1. A
    // size of 100 gives q = 5, then 4, 7 and 8, so three levels and a side of 129; a size of 129
    // gives q = 7 and the same side.
    p = q - 1;
    p |= p >> 16;
    p |= p >> 8;
    p |= p >> 4;
    p |= p >> 2;
    p |= p >> 1;
    ++p;
  }
  const int32_t n = std::clamp(HighestBit(p), 1, kMaxLevels);
  return 16 * (1 << n) + 1;
}

// Drops the present heights for a flat grid. Zero is the right content for the tables too, as flat
// ground has no error and a range of 0 to 0. One level means a side of 33 and five patches: four
// fine ones and one over them.
void Heightmap::ResetTables(int32_t levels)
{
  m_Levels = levels;
  m_Width = m_Height = 16 * (1 << levels) + 1;
  m_Heights.assign(size_t(m_Width) * m_Height, 0);
  const int32_t patches = PatchCountForLevels(levels);
  m_PrecomputedError.assign(size_t(patches), 0.0f);
  m_MinMaxPatchHeights.assign(size_t(patches) * 2, 0.0f);
}

void Heightmap::SetResolution(int32_t size)
{
  const int32_t side = GetAdjustedSize(size);
  // The side less one, in units of 16, is a power of two whose exponent is the level count: 129
  // gives 8, so 3 levels.
  ResetTables(HighestBit(uint32_t((side - 1) / 16)));
  // The field takes the new samples before the colliders are made again. The scale per cell stays
  // as it was, so the terrain's extent changes with the resolution: at 2 units a cell, going from
  // 33 to 65 samples widens it from 64 to 128.
  UpdateHeightField();
  RecreateColliders();
  NotifyUsers(1);
}

Vector3f Heightmap::GetSize() const
{
  return Vector3f(float(m_Width - 1) * m_Scale.x, m_Scale.y, float(m_Height - 1) * m_Scale.z);
}

void Heightmap::SetSize(const Vector3f& size)
{
  // x and z are scales per cell, and a side has one cell fewer than samples, so 64 units over 33
  // samples make a scale of 2. y is the full height.
  m_Scale = Vector3f(size.x / float(m_Width - 1), size.y, size.z / float(m_Height - 1));
  // Patch errors are kept in scaled height units, so a new vertical scale makes them stale.
  RecomputeRegion(0, 0, m_Width, m_Height, false);
  UpdateHeightField();
  RecreateColliders();
  NotifyUsers(1);
}

void Heightmap::CheckAfterRead()
{
  const char* name = m_Owner != nullptr ? m_Owner->GetName() : "";
  // Zero marks a level count out of range; testing the range first keeps a bad stored value out of
  // the shift.
  const int32_t side = m_Levels >= 1 && m_Levels <= kMaxLevels ? 16 * (1 << m_Levels) + 1 : 0;
  if (side == 0 || m_Width != side || m_Height != side || m_Heights.size() != size_t(side) * size_t(side))
  {
    ErrorString((std::string("The heightmap of the terrain data \"") + name +
                 "\" does not match its size; it is replaced by a flat 33x33 grid.").c_str());
    ResetTables(1);
    return;
  }
  // Checked before the tables below, because rebuilding them multiplies by the scale.
  if (!std::isfinite(m_Scale.x) || !std::isfinite(m_Scale.y) || !std::isfinite(m_Scale.z))
  {
    ErrorString((std::string("The heightmap of the terrain data \"") + name +
                 "\" has a scale that is not finite; the default (1, 1, 1) is used.").c_str());
    m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
  }
  // Stored heights past the full height would read back above the terrain's size.
  for (int16_t& h : m_Heights)
    h = int16_t(std::clamp<int32_t>(h, 0, kMaxHeight));
  const size_t patches = size_t(PatchCountForLevels(m_Levels));
  // GetPatchIndex is used without bounds checks, so tables of the wrong length must be rebuilt
  // before anything reads them.
  if (m_PrecomputedError.size() != patches || m_MinMaxPatchHeights.size() != patches * 2)
  {
    m_PrecomputedError.assign(patches, 0.0f);
    m_MinMaxPatchHeights.assign(patches * 2, 0.0f);
    RecomputeRegion(0, 0, m_Width, m_Height, false);
  }
}

// --- Height queries -------------------------------------------------------------------

float Heightmap::GetHeight(int32_t x, int32_t y) const
{
  // Clamping lets the interpolating queries ask for the sample after the last one at the far edge
  // and get the edge height again.
  x = std::clamp(x, 0, m_Width - 1);
  y = std::clamp(y, 0, m_Height - 1);
  return float(m_Heights[size_t(x) * m_Height + y]) * m_Scale.y / float(kMaxHeight);
}

bool Heightmap::GetHeights(int32_t xBase, int32_t yBase, int32_t width, int32_t height, float* out) const
{
  // On success the block is written row by row in y, turned from the x-major grid, as normalised
  // heights without the vertical scale. On failure the output is left untouched.
  if (!BlockInside(xBase, yBase, width, height, m_Width, m_Height))
    return false;
  for (int32_t j = 0; j < height; ++j)
  {
    for (int32_t i = 0; i < width; ++i)
      out[size_t(j) * width + i] = float(m_Heights[size_t(xBase + i) * m_Height + yBase + j]) * kNormalisedStep;
  }
  return true;
}

float Heightmap::GetInterpolatedHeight(float u, float v) const
{
  // Clamped (NaN to 0) so the integer parts always name grid cells.
  u = u >= 0.0f ? std::min(u, 1.0f) : 0.0f;
  v = v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
  const float fx = float(m_Width - 1) * u, fy = float(m_Height - 1) * v;
  const int32_t ix = int32_t(fx), iy = int32_t(fy);
  const float tx = fx - float(ix), ty = fy - float(iy);
  const float h00 = GetHeight(ix, iy);
  // Each cell is two flat triangles that share the diagonal from h00 to h11, and the larger
  // fraction picks the one to use. With h00 = 0, h10 = 4, h11 = 8, tx = 0.75 and ty = 0.25 the
  // height is 3 + 1 = 4.
  if (ty < tx)
  {
    const float h10 = GetHeight(ix + 1, iy), h11 = GetHeight(ix + 1, iy + 1);
    return h00 + tx * (h10 - h00) + ty * (h11 - h10);
  }
  const float h01 = GetHeight(ix, iy + 1), h11 = GetHeight(ix + 1, iy + 1);
  return h00 + ty * (h01 - h00) + tx * (h11 - h01);
}

Vector3f Heightmap::GetNormal(int32_t x, int32_t y) const
{
  // Reading through GetHeight means that samples asked for beyond the border repeat the edge.
  return GetNormalFromHeights(x, y, [this](int32_t a, int32_t b) { return GetHeight(a, b); });
}

Vector3f Heightmap::GetInterpolatedNormal(float u, float v) const
{
  u = u >= 0.0f ? std::min(u, 1.0f) : 0.0f;
  v = v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
  const float fx = float(m_Width - 1) * u, fy = float(m_Height - 1) * v;
  const int32_t ix = int32_t(fx), iy = int32_t(fy);
  const float tx = fx - float(ix), ty = fy - float(iy);
  const Vector3f a = LerpVector3f(GetNormal(ix, iy), GetNormal(ix + 1, iy), tx);
  const Vector3f b = LerpVector3f(GetNormal(ix, iy + 1), GetNormal(ix + 1, iy + 1), tx);
  // A blend of unit vectors that differ is shorter than 1, hence the final normalisation.
  return NormalizeOrZero(LerpVector3f(a, b, ty));
}

float Heightmap::GetSteepness(float u, float v) const
{
  // Rounding can push y slightly past 1, where acos would return NaN. The result is the angle from
  // straight up in degrees: 0 for level ground, and 90 when the normal came out as zero.
  const float y = std::clamp(GetInterpolatedNormal(u, v).y, -1.0f, 1.0f);
  return std::acos(y) * 180.0f / 3.14159265f;
}

int32_t Heightmap::GetMaterialIndex() const
{
  const PhysicMaterial* material = m_DefaultPhysicMaterial.Dereference();
  return material != nullptr && material->GetMaterialIndex() >= 0 ? material->GetMaterialIndex() : 0;
}

// --- Writing heights --------------------------------------------------------------------

int16_t Heightmap::QuantiseHeight(float normalised)
{
  // Rounds to the nearest step: 0.5 becomes 16383.
  const float q = std::floor(float(normalised * 32766.0f + 0.5f));
  // NaN lands on 0 too.
  return int16_t(q >= 0.0f ? std::min(q, float(kMaxHeight)) : 0.0f);
}

uint32_t Heightmap::KitSample(int16_t height, uint32_t material) const
{
  // Height in bits 0-15, material in bits 16-22 and again in 24-30, bit 23 set. The material must
  // fit in seven bits or it would spill into bit 23, so callers mask it. The cast through uint16_t
  // keeps a sign from spreading upwards. Height 256 with material 3 packs to 0x03830100.
  return uint32_t(uint16_t(height)) | (material << 16) | (1u << 23) | (material << 24);
}

void Heightmap::SetHeights(int32_t xBase, int32_t yBase, int32_t width, int32_t height, const float* values, bool deferLod)
{
  // A block that sticks out anywhere is refused whole, before any sample changes. Null values are
  // accepted only for an empty block.
  if (!BlockInside(xBase, yBase, width, height, m_Width, m_Height) || (values == nullptr && width * height != 0))
  {
    ErrorString(kOutOfBounds);
    return;
  }
  const uint32_t material = uint32_t(GetMaterialIndex()) & 0x7Fu;
  std::vector<uint32_t> block(size_t(width) * height);
  for (int32_t i = 0; i < width; ++i)
  {
    for (int32_t j = 0; j < height; ++j)
    {
      const int16_t q = QuantiseHeight(values[size_t(j) * width + i]);
      m_Heights[size_t(xBase + i) * m_Height + yBase + j] = q;
      // The packed block is x-major like the height field, whose rows run along x, whereas the
      // caller's values are stored row by row in y.
      block[size_t(i) * height + j] = KitSample(q, material);
    }
  }
  if (m_HeightField != nullptr && width > 0 && height > 0)
  {
    m_HeightField->ModifySamples(uint32_t(xBase), uint32_t(yBase), uint32_t(width), uint32_t(height), uint32_t(height) * 4u, block.data());
    RecreateColliders();
  }
  // With deferLod the errors are only marked as pending, and ComputeDelayedLod has to be called
  // later to fill them in; the height ranges are brought up to date right away.
  RecomputeRegion(xBase, yBase, width, height, deferLod);
  NotifyUsers(deferLod ? 4 : 1);
}

// Finishes writes made with deferLod: scans the whole table for pending marks, computes those
// errors and returns the patch indices, finest level first. A second call without new writes
// returns an empty list.
void Heightmap::ComputeDelayedLod(std::vector<int32_t>& patches)
{
  patches.clear();
  for (int32_t level = 0; level <= m_Levels; ++level)
  {
    const int32_t side = 1 << (m_Levels - level);
    for (int32_t y = 0; y < side; ++y)
    {
      for (int32_t x = 0; x < side; ++x)
      {
        const int32_t index = GetPatchIndex(x, y, level);
        if (m_PrecomputedError[size_t(index)] != kDeferredError)
          continue;
        m_PrecomputedError[size_t(index)] = ComputeMaximumHeightError(x, y, level);
        UpdatePatchMinMax(x, y, level);
        patches.push_back(index);
      }
    }
  }
}

// --- Patch tables -------------------------------------------------------------------------

int32_t Heightmap::GetPatchCount() const { return PatchCountForLevels(m_Levels); }

int32_t Heightmap::GetPatchIndex(int32_t x, int32_t y, int32_t level) const
{
  // Skips the finer levels, which hold four times as many patches at each step down. With three
  // levels, level 1 starts at 64 and is 4 patches wide, so patch (1, 2) is 64 + 2 * 4 + 1 = 73.
  // Coordinates are not checked.
  int32_t finer = 0;
  for (int32_t l = 0; l < level; ++l)
    finer += 1 << (2 * (m_Levels - l));
  return finer + y * (1 << (m_Levels - level)) + x;
}

float Heightmap::GetMaximumHeightError(int32_t x, int32_t y, int32_t level) const
{
  // Infinite while the patch still waits for ComputeDelayedLod.
  return m_PrecomputedError[size_t(GetPatchIndex(x, y, level))];
}

AABB Heightmap::GetPatchBounds(int32_t x, int32_t y, int32_t level) const
{
  const int32_t index = GetPatchIndex(x, y, level);
  // A patch covers 16 cells of its own level, so at level 1 patch x = 1 runs from sample 32 to 64.
  // The stored range is free of the vertical scale, which is therefore applied here.
  const float span = float(16 * (1 << level));
  const Vector3f lo(span * float(x) * m_Scale.x, m_MinMaxPatchHeights[size_t(index) * 2] * m_Scale.y, span * float(y) * m_Scale.z);
  const Vector3f hi(span * float(x + 1) * m_Scale.x, m_MinMaxPatchHeights[size_t(index) * 2 + 1] * m_Scale.y,
                    span * float(y + 1) * m_Scale.z);
  return AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

void Heightmap::GetPatchHeights(int32_t x, int32_t y, int32_t level, float* out) const
{
  // Takes every 2^level-th sample. The last one is also the first of the next patch, so neighbours
  // agree along their border; at level 1, patch x = 1 reads samples 32, 34, … 64.
  const int32_t stride = 1 << level;
  const float scale = m_Scale.y / float(kMaxHeight);
  for (int32_t r = 0; r < kPatchSize; ++r)
  {
    const int16_t* row = &m_Heights[size_t(stride * (16 * x + r)) * m_Height];
    for (int32_t c = 0; c < kPatchSize; ++c)
      out[r * kPatchSize + c] = float(row[stride * (16 * y + c)]) * scale;
  }
}

float Heightmap::InterpolatePatchHeight(const float* patch, float u, float v)
{
  // Sample i sits at i / 17, so the last one is reached at 16 / 17 and not at 1. The limits on the
  // indices hold larger coordinates to the edge sample.
  const float fu = u * 17.0f, fv = v * 17.0f;
  const int32_t iu = std::min(int32_t(fu), 16), iv = std::min(int32_t(fv), 16);
  const float tu = fu - float(iu), tv = fv - float(iv);
  const int32_t iu1 = std::min(iu + 1, 16), iv1 = std::min(iv + 1, 16);
  // Bilinear as two lerps and a third between them: the same weights as the
  // four-product form, but exact wherever the corners agree, so flat ground
  // measures no error.
  const float near = patch[iu * 17 + iv] + tu * (patch[iu1 * 17 + iv] - patch[iu * 17 + iv]);
  const float far = patch[iu * 17 + iv1] + tu * (patch[iu1 * 17 + iv1] - patch[iu * 17 + iv1]);
  return near + tv * (far - near);
}

float Heightmap::ComputeMaximumHeightError(int32_t x, int32_t y, int32_t level) const
{
  // The finest level uses the grid samples themselves and so cannot deviate.
  if (level == 0)
    return 0.0f;
  float patch[kPatchSize * kPatchSize];
  GetPatchHeights(x, y, level, patch);
  const int32_t s = 1 << level, m = 16 * s + 1;
  // Dividing by 17 * s matches the coordinates of InterpolatePatchHeight: at level 1, r = 3 gives
  // 3 / 34, which is patch position 1.5, halfway between two coarse samples. The result is the
  // largest vertical gap to the full grid.
  const float step = float(1.0 / (17.0 * s));
  const float scale = m_Scale.y / float(kMaxHeight);
  float error = 0.0f;
  for (int32_t r = 0; r < m; ++r)
  {
    const int32_t sx = std::clamp(16 * s * x + r, 0, m_Width - 1);
    const int16_t* row = &m_Heights[size_t(sx) * m_Height];
    for (int32_t c = 0; c < m; ++c)
    {
      const int32_t sy = std::clamp(16 * s * y + c, 0, m_Height - 1);
      const float actual = float(row[sy]) * scale;
      error = std::max(error, std::fabs(InterpolatePatchHeight(patch, float(r) * step, float(c) * step) - actual));
    }
  }
  return error;
}

void Heightmap::UpdatePatchMinMax(int32_t x, int32_t y, int32_t level)
{
  float patch[kPatchSize * kPatchSize];
  GetPatchHeights(x, y, level, patch);
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (float h : patch)
  {
    lo = std::min(lo, h);
    hi = std::max(hi, h);
  }
  const size_t index = size_t(GetPatchIndex(x, y, level));
  // A zero height scale leaves nothing to divide by: every sample is at 0.
  m_MinMaxPatchHeights[index * 2] = m_Scale.y != 0.0f ? lo / m_Scale.y : 0.0f;
  m_MinMaxPatchHeights[index * 2 + 1] = m_Scale.y != 0.0f ? hi / m_Scale.y : 0.0f;
}

void Heightmap::RecomputeRegion(int32_t xBase, int32_t yBase, int32_t width, int32_t height, bool deferLod)
{
  for (int32_t level = 0; level <= m_Levels; ++level)
  {
    const int32_t s = 1 << level, side = 1 << (m_Levels - level);
    for (int32_t y = 0; y < side; ++y)
    {
      // The patch is taken to reach 17 * s samples, one step beyond its last, so patches that
      // merely share a border sample with the block are redone too. Writing sample 16 alone
      // refreshes patches 0 and 1 of level 0 and skips patch 2.
      if (16 * s * y > yBase + height || 16 * s * y + 17 * s < yBase)
        continue;
      for (int32_t x = 0; x < side; ++x)
      {
        if (16 * s * x > xBase + width || 16 * s * x + 17 * s < xBase)
          continue;
        m_PrecomputedError[size_t(GetPatchIndex(x, y, level))] = deferLod ? kDeferredError : ComputeMaximumHeightError(x, y, level);
        UpdatePatchMinMax(x, y, level);
      }
    }
  }
}

// --- Kit height field and colliders --------------------------------------------------------

void Heightmap::BuildHeightFieldSamples(std::vector<uint32_t>& samples, PhysicsHeightFieldDesc& desc) const
{
  const uint32_t material = uint32_t(GetMaterialIndex()) & 0x7Fu;
  samples.resize(m_Heights.size());
  for (size_t i = 0; i < m_Heights.size(); ++i)
    samples[i] = KitSample(m_Heights[i], material);
  desc.nbRows = uint32_t(m_Width);
  desc.nbColumns = uint32_t(m_Height);
  desc.format = kPhysicsHeightFieldS16TM;
  desc.sampleStride = 4;
  // Points into the caller's vector, which must neither be resized nor destroyed while the
  // description is in use.
  desc.samples = samples.data();
  desc.verticalExtent = 0.0f;
  desc.thickness = 0.0f;
  desc.convexEdgeThreshold = 4.0f;
  desc.flags = 0;
}

void Heightmap::CreateHeightField()
{
  if (m_HeightField != nullptr)
  {
    // An existing field is reloaded in place, so its pointer stays the same.
    UpdateHeightField();
    return;
  }
  PhysicsSDK* sdk = GetPhysicsSDK();
  if (sdk == nullptr)
    return;
  std::vector<uint32_t> samples;
  PhysicsHeightFieldDesc desc;
  BuildHeightFieldSamples(samples, desc);
  m_HeightField = sdk->CreateHeightField(desc);
}

void Heightmap::UpdateHeightField()
{
  // Nothing to update until CreateHeightField has made a field; that call packs the current
  // heights itself.
  if (m_HeightField == nullptr)
    return;
  std::vector<uint32_t> samples;
  PhysicsHeightFieldDesc desc;
  BuildHeightFieldSamples(samples, desc);
  m_HeightField->LoadFromDesc(desc);
}

void Heightmap::RefreshHeightField()
{
  // The field must exist and hold the current samples before the shapes are made again.
  CreateHeightField();
  RecreateColliders();
}

void Heightmap::RecreateColliders()
{
  // Re-creating a shape unlinks and relinks its collider: walk a copy.
  std::vector<TerrainCollider*> colliders;
  for (ListNode<TerrainCollider>& node : m_TerrainColliders)
    colliders.push_back(node.GetData());
  for (TerrainCollider* collider : colliders)
    collider->CreateShape(nullptr);
}

void Heightmap::NotifyUsers(int32_t flags)
{
  if (m_Owner != nullptr)
    m_Owner->UpdateUsers(flags);
}
