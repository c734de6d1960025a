/*
 * Sets up the records an occlusion query runs on and hands the traversal to the SSE2 or the plain
 * core. A pass fills an OcclusionCamera, and OcclusionInternalCamera::Build derives from it the
 * matrix layouts and world-space planes. The query object sits at the start of its own allocation
 * and takes temporary records from the arena behind it. Point location runs in order: LocateTile
 * gives a slot, GetTile turns the slot into tile data, and LocateLeaf descends inside that tile.
 * Box tests later read the shared OcclusionScratch.
 */
#include "External/Occlusion/OcclusionQuery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include "External/Occlusion/OcclusionKernels.h"
#include "External/Occlusion/OcclusionWords.h"
#include "Runtime/Math/ProcessorFeatures.h"

namespace
{
uint8_t* AlignUp16(void* p)
{
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
}

// The view volume in clip space (inside where a·x + b·y + c·z + d·w > 0):
// near, far, left, right, bottom, top.
constexpr float kClipPlanes[6][4] = {{0, 0, 1, 0}, {0, 0, -1, 1}, {1, 0, 0, 1},
                                     {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}};

// A float to int32 by truncation; NaN gives 0 and values beyond the range the nearest end.
int32_t SaturatingTrunc(double v)
{
  // NaN is the one value unequal to itself. The range checks must come before the cast, because
  // converting an out-of-range double to int32_t is undefined.
  if (!(v == v))
    return 0;
  if (v >= 2147483647.0)
    return INT32_MAX;
  if (v <= -2147483648.0)
    return INT32_MIN;
  return int32_t(v);
}
} // namespace

// --- OcclusionCamera ----------------------------------------------------------

void OcclusionCamera::Init()
{
  std::memset(this, 0, sizeof(*this));
  for (int i = 0; i < 4; ++i)
  {
    worldToClip[5 * i] = 1.0f;
    frustumMatrix[5 * i] = 1.0f;
  }
}

void OcclusionCamera::SetPlanes(const float (*planes)[4], int32_t count)
{
  count = std::clamp(count, 0, int32_t(kOcclusionMaxExtraPlanes));
  // A null array counts as no planes, whatever count says.
  if (planes == nullptr)
    count = 0;
  for (int32_t i = 0; i < count; ++i)
    std::memcpy(extraPlanes[i], planes[i], sizeof(extraPlanes[i]));
  extraPlaneCount = count;
}

void OcclusionCamera::SetMatrix(const Matrix4x4f& matrix, const Vector3f& cameraPosition)
{
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      worldToClip[4 * row + column] = matrix.Get(row, column);
  position[0] = cameraPosition.x;
  position[1] = cameraPosition.y;
  position[2] = cameraPosition.z;
  depthMode = 0;
}

void OcclusionInternalCamera::Build(const OcclusionCamera& camera)
{
  for (int row = 0; row < 4; ++row)
  {
    for (int column = 0; column < 4; ++column)
    {
      const float m = camera.worldToClip[4 * row + column];
      matrix[4 * column + row] = m;
      // The second index of rows is the clip component, so transforming a point is a sum of whole
      // rows scaled by x, y, z and 1.
      rows[column][row] = m;
    }
  }
  // World planes are Mᵀ·p, summed in double and rounded once.
  for (int i = 0; i < 6; ++i)
  {
    for (int j = 0; j < 4; ++j)
    {
      double sum = 0.0;
      // For the left plane (1, 0, 0, 1) this gives rows[j][0] + rows[j][3], so the plane tests a
      // world point directly, without transforming it first.
      for (int k = 0; k < 4; ++k)
        sum += double(rows[j][k]) * double(kClipPlanes[i][k]);
      planes[i][j] = float(sum);
    }
  }
  // Clamped again because extraPlaneCount is a public field that can be set without SetPlanes.
  const int32_t extra = std::clamp(camera.extraPlaneCount, 0, int32_t(kOcclusionMaxExtraPlanes));
  for (int32_t i = 0; i < extra; ++i)
    std::memcpy(planes[6 + i], camera.extraPlanes[i], sizeof(planes[0]));
  planeCount = 6 + extra;
  for (int32_t i = planeCount; i < kOcclusionMaxPlanes; ++i)
    std::memset(planes[i], 0, sizeof(planes[i]));
  for (int32_t g = 0; g < kOcclusionPlaneGroups; ++g)
  {
    for (int lane = 0; lane < 4; ++lane)
    {
      // With no extra planes, group 1 holds planes 4, 5, 5, 5 and the later groups hold plane 5 in
      // every lane. Repeating a real plane adds no new condition, so all lanes can be tested
      // alike.
      const int32_t plane = std::min(4 * g + lane, planeCount - 1);
      for (int c = 0; c < 4; ++c)
        planeGroups[g][c][lane] = planes[plane][c];
    }
  }
  std::memcpy(position, camera.position, sizeof(position));
  depthMode = 0;
}

// --- OcclusionScratch ---------------------------------------------------------

OcclusionScratch* OcclusionScratch::Init(void* memory)
{
  if (memory == nullptr)
    return nullptr;
  // Only the header is cleared. The camera, depth and grid areas keep their old contents, so they
  // mean nothing until a mode byte is set.
  OcclusionScratch* scratch = reinterpret_cast<OcclusionScratch*>(AlignUp16(memory));
  scratch->reserved224 = 0;
  scratch->reserved228 = 0;
  scratch->rowMode = 0;
  scratch->depthMode = 0;
  return scratch;
}

// --- CellContext --------------------------------------------------------------

void CellContext::Reset(const OcclusionData* source, const Vector3f& cameraPosition)
{
  data = source;
  tile = nullptr;
  cells = nullptr;
  cellCount = 0;
  loadedTile = kNoTile;
  position[0] = cameraPosition.x;
  position[1] = cameraPosition.y;
  position[2] = cameraPosition.z;
}

void CellContext::SetBox(const OcclusionBox& box)
{
  for (int k = 0; k < 3; ++k)
  {
    // The factor is 1/65535, so minimum + q * scale maps a 16-bit q from 0 to 65535 across the
    // box.
    const float scaled = (box.max[k] - box.min[k]) * 1.5259021893e-5f;
    for (int l = 0; l < 4; ++l)
    {
      minimum[k][l] = box.min[k];
      scale[k][l] = scaled;
    }
    const double extent = double(box.max[k]) - double(box.min[k]);
    // The camera in the same 16-bit units, for example 16383 for position 2.5 in a box from 0 to
    // 10. A camera outside the box falls below 0 or above 65535. A flat axis divides by zero, and
    // SaturatingTrunc turns the resulting NaN or infinity into 0 or an end of the range. Position
    // must therefore be set by Reset before this runs.
    camera[k] = SaturatingTrunc(65535.0 / extent * (double(position[k]) - double(box.min[k])));
  }
}

// Keeps the last tile's box and cell pointers, so repeated loads from one tile skip the setup. A
// tile that cannot be found returns null before any field changes, leaving the previous tile
// loaded. tileIndex must not be kNoTile or kCoarse: either could match loadedTile while tile is
// null.
const CellRecord* CellContext::Load(uint32_t tileIndex, uint32_t cell)
{
  if (tileIndex != loadedTile)
  {
    const OcclusionTile* next = data != nullptr ? data->GetTile(tileIndex) : nullptr;
    if (next == nullptr)
      return nullptr;
    tile = next;
    loadedTile = tileIndex;
    cells = occlusion::ReadChunk(next, kOcclusionTileCells);
    cellCount = next->GetCellCount();
    SetBox(next->GetBounds());
  }
  return tile->GetCell(cell);
}

void CellContext::InitCoarse(const OcclusionData& source, const Vector3f& cameraPosition)
{
  Reset(&source, cameraPosition);
  loadedTile = kCoarse;
  const OcclusionIndexBlock* index = source.GetIndexBlock();
  if (index != nullptr)
  {
    cells = occlusion::ReadChunk(index, kOcclusionIndexCoarseCells);
    SetBox(index->GetBounds());
  }
}

// --- OcclusionQuery -----------------------------------------------------------

OcclusionQuery::OcclusionQuery(const OcclusionData* data)
  : m_Index(data != nullptr ? data->GetIndexBlock() : nullptr), m_Data(data), m_Tiles(nullptr)
{
  // The arena is the memory directly after this object, so the query must be constructed in a
  // block of kOcclusionQueryAllocationSize bytes, never on the stack or as a member.
  m_ArenaStart = AlignUp16(reinterpret_cast<uint8_t*>(this) + sizeof(OcclusionQuery));
  m_ArenaEnd = m_ArenaStart + kOcclusionArenaSize;
  m_Top = m_ArenaStart;
  m_Limit = m_ArenaEnd;
  // Needs m_Top and m_Limit from the lines above. The table is the arena's first allocation and
  // tiny beside it, so the result is not checked.
  OcclusionTileTable* tiles = new (Allocate(sizeof(OcclusionTileTable))) OcclusionTileTable();
  tiles->owner = this;
  tiles->entries = data != nullptr ? reinterpret_cast<const uint32_t*>(occlusion::ReadChunk(data, kOcclusionHeaderTileTable)) : nullptr;
  tiles->stride = 4;
  tiles->count = 0;
  if (m_Index != nullptr)
    tiles->count = std::min(tiles->entries != nullptr ? m_Index->GetTileCount() : m_Index->GetTopLeafCount(), data->GetTileCount());
  m_Tiles = tiles;
  // Releasing below this mark would let later allocations overwrite the tile table.
  m_Mark = m_Top;
}

void OcclusionQuery::SetScratch(void* memory)
{
  // Rounds the address as OcclusionScratch::Init does, so the same raw pointer leads both to the
  // same record. Nothing is cleared here.
  m_Scratch = memory != nullptr ? reinterpret_cast<OcclusionScratch*>(AlignUp16(memory)) : nullptr;
}

bool OcclusionQuery::HasObjectBounds() const
{
  return m_Index != nullptr && occlusion::ReadWord(m_Index, kOcclusionIndexObjectBounds) != 0;
}

void* OcclusionQuery::Allocate(size_t bytes)
{
  const size_t rounded = (bytes + 15) & ~size_t(15);
  // Compares with the space left rather than forming a pointer past the limit. A request of 20
  // bytes takes 32. Failure leaves m_Error alone, so callers report it themselves.
  if (rounded > size_t(m_Limit - m_Top))
    return nullptr;
  uint8_t* at = m_Top;
  m_Top += rounded;
  return at;
}

int32_t OcclusionQuery::Traverse(uint32_t mode, ObjectIndexList* objects, void* /*reserved*/, const OcclusionCamera& camera)
{
  return CPUHasSSE2() ? OcclusionVectorCore::Traverse(*this, mode, objects, camera)
                      : OcclusionPlainCore::Traverse(*this, mode, objects, camera);
}

int32_t OcclusionQuery::Descend(const NodeCodeTree& tree, const OcclusionBox& box, const float* splitValues,
                                const Vector3f& point)
{
  if (!tree.IsPresent())
    return -1;
  void* stack = Allocate(kOcclusionDescentBytes);
  if (stack == nullptr)
    return -1;
  // The result is a plain index, so the stack can be released at once and a descent leaves the
  // arena as it found it.
  const int32_t leaf = tree.FindLeaf(box.min, box.max, point, splitValues, static_cast<NodeDescentEntry*>(stack));
  Release(stack);
  return leaf;
}

int32_t OcclusionQuery::LocateTile(const Vector3f& point)
{
  if (m_Index == nullptr)
    return -1;
  return Descend(m_Index->GetTopTree(), m_Index->GetBounds(), nullptr, point);
}

const OcclusionTile* OcclusionQuery::GetTile(int32_t slot) const
{
  if (slot < 0 || m_Index == nullptr || m_Tiles->entries == nullptr)
    return nullptr;
  uint32_t tile = uint32_t(slot);
  // Equal counts mean that slot and tile index are the same; otherwise the leaf table maps one to
  // the other.
  if (m_Index->GetTopLeafCount() != m_Index->GetTileCount())
    tile = m_Index->GetLeafTile(tile);
  if (tile >= m_Tiles->count)
    return nullptr;
  const uint32_t offset = occlusion::ReadWord(m_Tiles->entries, size_t(tile) * m_Tiles->stride);
  // A zero offset marks a tile that is not present, which QueryRows reports as
  // kOcclusionStatusTileAbsent.
  if (offset == 0)
    return nullptr;
  return reinterpret_cast<const OcclusionTile*>(m_Data->Bytes() + offset);
}

int32_t OcclusionQuery::LocateLeaf(const OcclusionTile* tile, const Vector3f& point)
{
  if (tile == nullptr)
    return -1;
  return Descend(tile->GetCellTree(), tile->GetBounds(), tile->GetSplitValues(), point);
}

bool IsBoxVisible(const OcclusionScratch* scratch, const Vector3f& min, const Vector3f& max)
{
  return CPUHasSSE2() ? OcclusionVectorCore::IsBoxVisible(scratch, min, max)
                      : OcclusionPlainCore::IsBoxVisible(scratch, min, max);
}
