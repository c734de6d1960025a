// The cell-and-portal walk, the ray walk, the loose-object pass and the
// row-mode grid test; part of the lane-generic core (included by
// OcclusionCore.inl only).

#include "External/Occlusion/OcclusionWords.h"
#include "Runtime/Math/Matrix4x4.h"

namespace occlusion_walk
{
constexpr uint32_t kQueueCapacity = 1024;
constexpr uint32_t kFineCellLimit = 200;
constexpr uint32_t kRayStackCapacity = 256;
constexpr int32_t kRayGrid = 64;
constexpr size_t kPortalStateBytes = 39056;
constexpr size_t kRayStateBytes = 4384;
constexpr float kExitCap = 3.4028235e38f;

struct WalkEntry
{
  uint32_t tile;
  uint32_t cell;   // cell within the tile, or row in the coarse walk
  uint32_t global; // global cell, or global row in the coarse walk
  uint8_t rect[4]; // x0, y0, x1, y1
};
static_assert(sizeof(WalkEntry) == 16);

struct alignas(16) PortalState
{
  uint8_t coverage[kOcclusionScreenSize * kOcclusionScreenSize];
  uint32_t keys[kQueueCapacity];
  WalkEntry entries[kQueueCapacity];
  uint32_t size;
  uint32_t pendingGates;
  uint32_t visitedCells;

  // A binary min-heap on the key; equal keys do not pass each other upward.
  void Push(uint32_t key, const WalkEntry& entry)
  {
    uint32_t i = size++;
    while (i > 0)
    {
      const uint32_t parent = (i - 1) / 2;
      if (!(key < keys[parent]))
        break;
      keys[i] = keys[parent];
      entries[i] = entries[parent];
      i = parent;
    }
    keys[i] = key;
    entries[i] = entry;
  }
  void Pop()
  {
    const uint32_t last = --size;
    const uint32_t key = keys[last];
    const WalkEntry entry = entries[last];
    uint32_t i = 0;
    for (;;)
    {
      const uint32_t first = 2 * i + 1, second = first + 1;
      if (first >= size)
        break;
      const uint32_t child = second < size && keys[second] <= keys[first] ? second : first;
      if (!(keys[child] < key))
        break;
      keys[i] = keys[child];
      entries[i] = entries[child];
      i = child;
    }
    keys[i] = key;
    entries[i] = entry;
  }
};
static_assert(sizeof(PortalState) <= kPortalStateBytes);

struct RayEntry
{
  float t;
  uint32_t tile, cell, global;
};

struct alignas(16) RayState
{
  float position[3];
  float inverse[16];
  float footprint[3];
  float direction[3];
  float reciprocal[3];
  float inverseLengthSquared;
  float largestExit;
  uint32_t stackSize;
  RayEntry stack[kRayStackCapacity];
};
static_assert(sizeof(RayState) <= kRayStateBytes);

struct CameraCell
{
  int32_t status;
  uint32_t tile, cell, global;
};

inline bool TestAndSet(uint32_t* bits, uint32_t i)
{
  const uint32_t bit = 1u << (i % 32);
  const bool was = (bits[i / 32] & bit) != 0;
  bits[i / 32] |= bit;
  return was;
}
inline bool IsSet(const uint32_t* bits, uint32_t i) { return (bits[i / 32] >> (i % 32)) & 1; }
using occlusion::WordsFor;

// Clip point to world point (divided by w); false when w is 0 or the result is not finite.
inline bool ClipToWorld(const float* inverse, float x, float y, float z, float out[3])
{
  const float c[4] = {x, y, z, 1.0f};
  double r[4];
  for (int row = 0; row < 4; ++row)
  {
    double sum = 0;
    for (int k = 0; k < 4; ++k)
      sum += double(inverse[row + 4 * k]) * c[k];
    r[row] = sum;
  }
  if (r[3] == 0.0)
    return false;
  for (int k = 0; k < 3; ++k)
  {
    out[k] = float(r[k] / r[3]);
    if (!std::isfinite(out[k]))
      return false;
  }
  return true;
}

// The current ray, copied out of the arena state so the hot test reads it from registers.
struct Ray
{
  float position[3];
  float direction[3];
  float reciprocal[3];
  float footprint[3];
  float inverseLengthSquared;
};

// The widened slab test of the current ray against [mn, mx] from t0.
__attribute__((always_inline)) inline bool RayTest(const Ray& ray, const float* mn, const float* mx, float t0, float& enter, float& exit)
{
  float dot = 0;
  for (int k = 0; k < 3; ++k)
  {
    const float corner = ray.direction[k] >= 0 ? mx[k] : mn[k];
    dot += (corner - ray.position[k]) * ray.direction[k];
  }
  const float s = std::max(0.0f, dot * ray.inverseLengthSquared);
  enter = t0;
  exit = kExitCap;
  for (int k = 0; k < 3; ++k)
  {
    const float lo = mn[k] - s * ray.footprint[k], hi = mx[k] + s * ray.footprint[k];
    if (ray.direction[k] == 0.0f)
    {
      // Parallel to the slab: inside it for every t, or never.
      if (!(ray.position[k] >= lo && ray.position[k] <= hi))
        return false;
      continue;
    }
    const float a = (lo - ray.position[k]) * ray.reciprocal[k];
    const float b = (hi - ray.position[k]) * ray.reciprocal[k];
    float slabExit = std::max(a, b);
    if (k == 0)
      slabExit = std::min(slabExit, kExitCap);
    enter = std::max(enter, std::min(a, b));
    exit = std::min(exit, slabExit);
  }
  return enter <= exit;
}
} // namespace occlusion_walk

namespace
{
using namespace occlusion_walk;

// Tile, cell and global cell number of the camera: 5 outside, 3 without cells.
inline CameraCell LocateCameraCell(OcclusionQuery& query, const Vector3f& position)
{
  CameraCell result = {kOcclusionStatusOutside, 0, 0, 0};
  const int32_t slot = query.LocateTile(position);
  const OcclusionTile* tile = query.GetTile(slot);
  if (tile == nullptr)
    return result;
  const int32_t leaf = query.LocateLeaf(tile, position);
  if (leaf < 0)
    return result;
  const int32_t cell = tile->GetCell(uint32_t(leaf), position);
  if (cell < 0)
    return result;
  const OcclusionIndexBlock& index = *query.GetIndex();
  // Cells are numbered through the tile's position in the tile table, as
  // portal targets are, so that both agree on the visited bits.
  result.tile = query.GetTileIndex(slot);
  const uint32_t first = index.GetFirstCellOfTile(result.tile);
  if (occlusion::ReadChunk(tile, kOcclusionTileCells) == nullptr || first == kOcclusionNoEntry ||
      uint64_t(first) + uint32_t(cell) >= index.GetTotalCellCount())
  {
    result.status = kOcclusionStatusNoCells;
    return result;
  }
  result.status = kOcclusionStatusOk;
  result.cell = uint32_t(cell);
  result.global = first + uint32_t(cell);
  return result;
}

// Whether a portal from a cell of tile leads on, and where: the target's
// tile, cell (or row) and global number, or false.
inline bool PortalTarget(const OcclusionQuery& query, const PortalRecord& portal, const CellContext& context, uint32_t fromTile,
                         bool coarse, WalkEntry& target)
{
  const OcclusionIndexBlock& index = *query.GetIndex();
  if (portal.IsGate())
  {
    const uint32_t* state = query.GetPortalState();
    const uint32_t gate = portal.GetGateIndex();
    // A gate beyond the state's bits cannot be read: it counts as open.
    if (state != nullptr && gate < index.GetGateCount() && !OcclusionData::IsGateOpen(state, gate))
      return false;
  }
  else
  {
    const uint32_t axis = portal.GetAxis();
    if (axis > 2)
      return false;
    const int32_t camera = context.camera[axis];
    const int32_t plane = int32_t(portal.GetPlanePosition());
    // Side 0 passes from above the plane, side 1 from below; on it, either way.
    if (portal.GetSide() == 0 ? camera < plane : camera > plane)
      return false;
  }
  target.tile = portal.IsCrossTile() || coarse ? portal.GetTargetTile() : fromTile;
  const OcclusionTile* tile = context.data->GetTile(target.tile);
  if (tile == nullptr || !portal.MatchesTag(tile->GetTag()))
    return false;
  target.cell = portal.GetTargetCell();
  if (coarse)
  {
    const uint32_t first = index.GetFirstRowOfTile(target.tile), next = index.GetFirstRowOfTile(target.tile + 1);
    if (first == kOcclusionNoEntry || next == kOcclusionNoEntry || target.cell >= next - first || next < first)
      return false;
    target.global = first + target.cell;
    return target.global < index.GetTotalRowCount();
  }
  const uint32_t first = index.GetFirstCellOfTile(target.tile);
  if (first == kOcclusionNoEntry || target.cell >= tile->GetCellCount())
    return false;
  target.global = first + target.cell;
  return target.global < index.GetTotalCellCount();
}

inline const CellRecord* WalkCell(const OcclusionIndexBlock& index, CellContext& context, const WalkEntry& entry, bool coarse)
{
  return coarse ? index.GetCoarseCell(entry.global) : context.Load(entry.tile, entry.cell);
}

inline uint32_t WalkObject(const OcclusionIndexBlock& index, const CellContext& context, uint32_t entry, bool coarse)
{
  return coarse ? index.GetCoarseObject(entry) : context.tile->GetCellObject(entry);
}

inline const PortalRecord* WalkPortal(const OcclusionIndexBlock& index, const CellContext& context, uint32_t entry, bool coarse)
{
  return coarse ? index.GetCoarsePortal(entry) : context.tile->GetPortal(entry);
}

inline void BoxRecord(const OcclusionBox& box, float record[8])
{
  for (int k = 0; k < 3; ++k)
  {
    record[k] = box.min[k];
    record[4 + k] = box.max[k];
  }
  record[3] = record[7] = 1.0f;
}

// The voxel of a coordinate on one grid axis, clamped to the grid.
inline int32_t VoxelOf(float p, float lo, float hi, uint32_t count)
{
  const float size = (hi - lo) / float(count);
  const float v = (p - lo) / size;
  if (!(v >= 0.0f))
    return 0;
  if (!(v < float(count)))
    return int32_t(count) - 1;
  return std::min(int32_t(v), int32_t(count) - 1);
}

inline bool AnyVoxelSet(const OcclusionRowArea& area, const float* lo, const float* hi)
{
  int32_t from[3], to[3];
  for (int k = 0; k < 3; ++k)
  {
    from[k] = VoxelOf(lo[k], area.gridBox[k], area.gridBox[3 + k], area.resolution[k]);
    to[k] = VoxelOf(hi[k], area.gridBox[k], area.gridBox[3 + k], area.resolution[k]);
  }
  const uint32_t X = area.resolution[0], Y = area.resolution[1];
  for (int32_t z = from[2]; z <= to[2]; ++z)
    for (int32_t y = from[1]; y <= to[1]; ++y)
      for (int32_t x = from[0]; x <= to[0]; ++x)
      {
        const uint32_t bit = uint32_t(x) + X * (uint32_t(y) + Y * uint32_t(z));
        if ((area.grid[bit / 32] >> (bit % 32)) & 1)
          return true;
      }
  return false;
}
} // namespace

template <class L>
int32_t OcclusionCore<L>::TraversePortals(OcclusionQuery& query, const OcclusionInternalCamera& camera, ObjectIndexList* objects,
                                          const uint32_t* marks, OcclusionDepthArea* depthArea)
{
  const Vector3f position(camera.position[0], camera.position[1], camera.position[2]);
  const OcclusionIndexBlock& index = *query.m_Index;
  const OcclusionData& data = *query.m_Data;
  const uint32_t objectCount = index.GetStaticObjectCount();
  const uint32_t cellBits = std::max(index.GetTotalCellCount(), index.GetTotalRowCount());
  PortalState* state = static_cast<PortalState*>(query.Allocate(kPortalStateBytes));
  uint32_t* objectVisited = static_cast<uint32_t*>(query.Allocate(4 * size_t(WordsFor(objectCount)) + 4));
  uint32_t* cellVisited = static_cast<uint32_t*>(query.Allocate(4 * size_t(WordsFor(cellBits)) + 4));
  if (state == nullptr || objectVisited == nullptr || cellVisited == nullptr)
    return kOcclusionStatusOutOfMemory;
  const CameraCell start = LocateCameraCell(query, position);
  if (start.status != kOcclusionStatusOk)
    return start.status;

  std::fill_n(state->coverage, sizeof(state->coverage), uint8_t(1));
  state->size = state->pendingGates = state->visitedCells = 0;
  state->Push(0, {start.tile, start.cell, start.global, {0, 0, 127, 127}});
  const uint32_t* allowed = marks != nullptr ? marks + WordsFor(index.GetTotalRowCount()) : nullptr;
  for (uint32_t w = 0; w < WordsFor(objectCount); ++w)
    objectVisited[w] = allowed != nullptr ? ~allowed[w] : 0u;
  std::fill_n(cellVisited, WordsFor(cellBits), 0u);
  uint16_t* depth = depthArea != nullptr ? depthArea->depth : nullptr;
  if (depth != nullptr)
    std::fill_n(depth, kOcclusionScreenSize * kOcclusionScreenSize, uint16_t(0));
  const bool bounds = query.HasObjectBounds();
  const bool cellBoxes = index.GetRevision() >= kOcclusionCellBoxRevision;

  alignas(16) CellContext context;
  context.Reset(&data, position);
  bool coarse = false;
  WalkEntry remembered = {};
  bool haveRemembered = false;
  while (state->size > 0)
  {
    const WalkEntry entry = state->entries[0];
    const CellRecord* record = WalkCell(index, context, entry, coarse);
    if (!coarse && state->pendingGates == 0 && state->visitedCells > kFineCellLimit)
    {
      // Hand the queue over to the coarse graph of view cells.
      if (occlusion::ReadChunk(&index, kOcclusionIndexCoarseCells) == nullptr)
        return kOcclusionStatusOutOfMemory;
      for (uint32_t i = 0; i < state->size; ++i)
      {
        WalkEntry& queued = state->entries[i];
        const OcclusionTile* tile = data.GetTile(queued.tile);
        const uint32_t row = tile != nullptr ? tile->GetRowOfCell(queued.cell) : kOcclusionNoEntry;
        const uint32_t first = index.GetFirstRowOfTile(queued.tile);
        if (row == kOcclusionNoEntry || first == kOcclusionNoEntry || uint64_t(first) + row >= index.GetTotalRowCount())
          return kOcclusionStatusOutOfMemory;
        queued.cell = row;
        queued.global = first + row;
      }
      std::fill_n(cellVisited, WordsFor(cellBits), 0u);
      context.InitCoarse(data, position);
      coarse = true;
      continue;
    }
    if (state->pendingGates == 0)
    {
      remembered = entry;
      haveRemembered = true;
    }
    state->Pop();
    if (state->pendingGates > 0)
      --state->pendingGates;

    if (record != nullptr && !TestAndSet(cellVisited, entry.global))
    {
      ++state->visitedCells;
      for (uint32_t i = 0; objects != nullptr && i < record->GetObjectCount(); ++i)
      {
        const uint32_t slot = WalkObject(index, context, record->GetFirstObject() + i, coarse);
        if (slot >= objectCount || TestAndSet(objectVisited, slot))
          continue;
        alignas(16) float box[8];
        OcclusionRect rect;
        if (bounds && index.GetObjectBounds(slot, box, box + 4) &&
            (ClipBoxRect(camera, rect, box, box + 4) == 0 || !CoverageAny(state->coverage, rect)))
          continue;
        query.Append(*objects, slot);
      }
      for (uint32_t i = 0; i < record->GetPortalCount(); ++i)
      {
        const PortalRecord* portal = WalkPortal(index, context, record->GetFirstPortal() + i, coarse);
        WalkEntry target;
        if (portal == nullptr || !PortalTarget(query, *portal, context, entry.tile, coarse, target) ||
            IsSet(cellVisited, target.global))
          continue;
        if (portal->IsGate())
        {
          if (state->size < kQueueCapacity)
          {
            target.rect[0] = target.rect[1] = target.rect[2] = target.rect[3] = 0;
            state->Push(0, target);
            ++state->pendingGates;
          }
          continue;
        }
        OcclusionRect rect;
        float key;
        if (ProjectPortalRect(camera, rect, key, *portal, context) == 0 || !CoverageAcquire(state->coverage, rect))
          continue;
        if (state->size == kQueueCapacity)
        {
          CoverageRelease(state->coverage, rect);
          continue;
        }
        uint32_t keyBits;
        std::memcpy(&keyBits, &key, 4);
        target.rect[0] = uint8_t(rect.x0);
        target.rect[1] = uint8_t(rect.y0);
        target.rect[2] = uint8_t(rect.x1);
        target.rect[3] = uint8_t(rect.y1);
        state->Push(keyBits == 0 ? 1 : keyBits, target);
      }
      if (depth != nullptr)
      {
        OcclusionBox cellBox;
        const OcclusionTile* tile = coarse ? data.GetTile(entry.tile) : context.tile;
        if (tile != nullptr)
        {
          if (coarse || !cellBoxes || !tile->GetCellBox(entry.cell, cellBox))
            cellBox = tile->GetBounds();
          alignas(16) float box[8];
          BoxRecord(cellBox, box);
          OcclusionRect rect;
          if (ClipBoxRect(camera, rect, box, box + 4) != 0)
            WriteCoverageDepth(state->coverage, rect, depth, OcclusionDepthKey(BoxFarDepth(camera, box, box + 4)));
        }
      }
    }
    if (state->pendingGates == 0 && haveRemembered)
    {
      const OcclusionRect rect = {remembered.rect[0], remembered.rect[1], remembered.rect[2], remembered.rect[3]};
      CoverageRelease(state->coverage, rect);
    }
  }
  if (objects != nullptr)
    AddLooseObjects(query, camera, *objects, objectVisited);
  return kOcclusionStatusOk;
}

template <class L>
int32_t OcclusionCore<L>::TraceRays(OcclusionQuery& query, const OcclusionInternalCamera& camera, ObjectIndexList* objects,
                                    const uint32_t* marks)
{
  const Vector3f position(camera.position[0], camera.position[1], camera.position[2]);
  const OcclusionIndexBlock& index = *query.m_Index;
  const OcclusionData& data = *query.m_Data;
  const uint32_t objectCount = index.GetStaticObjectCount();
  const uint32_t cellBits = index.GetTotalCellCount();
  RayState* ray = static_cast<RayState*>(query.Allocate(kRayStateBytes));
  uint32_t* objectVisited = static_cast<uint32_t*>(query.Allocate(4 * size_t(WordsFor(objectCount)) + 4));
  uint32_t* cellVisited = static_cast<uint32_t*>(query.Allocate(4 * size_t(WordsFor(cellBits)) + 4));
  if (ray == nullptr || objectVisited == nullptr || cellVisited == nullptr)
    return kOcclusionStatusOutOfMemory;
  const CameraCell start = LocateCameraCell(query, position);
  if (start.status != kOcclusionStatusOk)
    return start.status;

  std::memcpy(ray->position, camera.position, sizeof(ray->position));
  // Rays need the far plane in world space: a matrix without one cannot be walked.
  float farCentre[3], corner1[3], corner2[3];
  if (!InvertMatrix4x4Full(camera.matrix, ray->inverse) || !ClipToWorld(ray->inverse, 0, 0, 1, farCentre) ||
      !ClipToWorld(ray->inverse, 1, 1, 1, corner1) || !ClipToWorld(ray->inverse, -1, 1, 1, corner2))
    return kOcclusionStatusOutOfMemory;
  for (int k = 0; k < 3; ++k)
    ray->footprint[k] = std::max(std::fabs(corner1[k] - farCentre[k]), std::fabs(corner2[k] - farCentre[k])) / float(kRayGrid);
  const uint32_t* allowed = marks != nullptr ? marks + WordsFor(index.GetTotalRowCount()) : nullptr;
  for (uint32_t w = 0; w < WordsFor(objectCount); ++w)
    objectVisited[w] = allowed != nullptr ? ~allowed[w] : 0u;
  const bool bounds = query.HasObjectBounds();
  alignas(16) CellContext context;
  context.Reset(&data, position);
  Ray current;
  std::memcpy(current.position, ray->position, sizeof(current.position));
  std::memcpy(current.footprint, ray->footprint, sizeof(current.footprint));

  for (int32_t i = 0; i < kRayGrid; ++i)
  {
    for (int32_t j = 0; j < kRayGrid; ++j)
    {
      float point[3];
      if (!ClipToWorld(ray->inverse, (float(i) + 0.5f) / kRayGrid * 2 - 1, (float(j) + 0.5f) / kRayGrid * 2 - 1, 1, point))
        return kOcclusionStatusOutOfMemory;
      float lengthSquared = 0;
      for (int k = 0; k < 3; ++k)
      {
        ray->direction[k] = point[k] - ray->position[k];
        ray->reciprocal[k] = 1.0f / ray->direction[k];
        lengthSquared += ray->direction[k] * ray->direction[k];
      }
      if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared))
        continue;
      ray->inverseLengthSquared = 1.0f / lengthSquared;
      std::memcpy(current.direction, ray->direction, sizeof(current.direction));
      std::memcpy(current.reciprocal, ray->reciprocal, sizeof(current.reciprocal));
      current.inverseLengthSquared = ray->inverseLengthSquared;
      ray->largestExit = 0;
      ray->stackSize = 1;
      ray->stack[0] = {0.0f, start.tile, start.cell, start.global};
      std::fill_n(cellVisited, WordsFor(cellBits), 0u);
      while (ray->stackSize > 0)
      {
        const RayEntry entry = ray->stack[--ray->stackSize];
        const CellRecord* record = context.Load(entry.tile, entry.cell);
        if (record == nullptr || TestAndSet(cellVisited, entry.global))
          continue;
        float enter, exit;
        for (uint32_t o = 0; objects != nullptr && o < record->GetObjectCount(); ++o)
        {
          const uint32_t slot = context.tile->GetCellObject(record->GetFirstObject() + o);
          if (slot >= objectCount || IsSet(objectVisited, slot))
            continue;
          alignas(16) float box[8];
          if (bounds && index.GetObjectBounds(slot, box, box + 4) &&
              (!RayTest(current, box, box + 4, 0.0f, enter, exit) || !TestBoxPlanes(camera, box)))
            continue;
          TestAndSet(objectVisited, slot);
          query.Append(*objects, slot);
        }
        // The largest exit through the cells' boxes has no reader: it is not traced.
        const OcclusionBox tileBox = context.tile->GetBounds();
        for (uint32_t p = 0; p < record->GetPortalCount(); ++p)
        {
          const PortalRecord* portal = context.tile->GetPortal(record->GetFirstPortal() + p);
          WalkEntry target;
          if (portal == nullptr || !PortalTarget(query, *portal, context, entry.tile, false, target) ||
              IsSet(cellVisited, target.global))
            continue;
          float t = entry.t;
          if (!portal->IsGate())
          {
            const uint32_t axis = portal->GetAxis();
            const uint32_t plane = portal->GetPlanePosition();
            float rectMin[3], rectMax[3];
            rectMin[axis] = rectMax[axis] = DequantizeOcclusionCoordinate(plane, tileBox.min[axis], tileBox.max[axis]);
            for (int w = 0; w < 2; ++w)
            {
              const uint32_t a = (axis + 1 + uint32_t(w)) % 3;
              const float first = DequantizeOcclusionCoordinate(portal->GetRectFirst(w), tileBox.min[a], tileBox.max[a]);
              const float second = DequantizeOcclusionCoordinate(portal->GetRectSecond(w), tileBox.min[a], tileBox.max[a]);
              rectMin[a] = std::min(first, second);
              rectMax[a] = std::max(first, second);
            }
            if (!RayTest(current, rectMin, rectMax, entry.t, enter, exit))
              continue;
            t = enter;
          }
          if (ray->stackSize < kRayStackCapacity)
            ray->stack[ray->stackSize++] = {t, target.tile, target.cell, target.global};
        }
      }
    }
  }
  if (objects != nullptr)
    AddLooseObjects(query, camera, *objects, objectVisited);
  return kOcclusionStatusOk;
}

template <class L>
void OcclusionCore<L>::AddLooseObjects(OcclusionQuery& query, const OcclusionInternalCamera& camera, ObjectIndexList& objects,
                                       uint32_t* visited)
{
  const OcclusionIndexBlock& index = *query.m_Index;
  const uint32_t objectCount = index.GetStaticObjectCount();
  const bool bounds = query.HasObjectBounds();
  for (uint32_t i = 0; i < index.GetLooseObjectCount(); ++i)
  {
    const uint32_t slot = index.GetLooseObject(i);
    if (slot >= objectCount || TestAndSet(visited, slot))
      continue;
    alignas(16) float box[8];
    if (bounds && index.GetObjectBounds(slot, box, box + 4) && !TestBoxPlanes(camera, box))
      continue;
    query.Append(objects, slot);
  }
}

template <class L>
bool OcclusionCore<L>::IsBoxVisibleInGrid(const OcclusionRowArea& area, const float* boxMin, const float* boxMax)
{
  const float* gridMin = area.gridBox;
  const float* gridMax = area.gridBox + 3;
  float lo[3], hi[3];
  bool overlaps = true, inside = true;
  for (int k = 0; k < 3; ++k)
  {
    lo[k] = std::max(boxMin[k], gridMin[k]);
    hi[k] = std::min(boxMax[k], gridMax[k]);
    overlaps = overlaps && lo[k] <= hi[k];
    inside = inside && boxMin[k] >= gridMin[k] && boxMax[k] <= gridMax[k];
  }
  if (overlaps && AnyVoxelSet(area, lo, hi))
    return true;
  if (inside)
    return false;
  // The parts outside: project the corners beyond each face onto it through the camera.
  for (int face = 0; face < 6; ++face)
  {
    const int axis = face % 3;
    const bool upper = face >= 3;
    const float plane = upper ? gridMax[axis] : gridMin[axis];
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    float spanMin[3] = {0, 0, 0}, spanMax[3] = {0, 0, 0};
    spanMin[u] = spanMin[v] = 3.4028235e38f;
    spanMax[u] = spanMax[v] = -3.4028235e38f;
    bool any = false;
    for (int c = 0; c < 8; ++c)
    {
      const float corner[3] = {(c & 1) ? boxMax[0] : boxMin[0], (c & 2) ? boxMax[1] : boxMin[1], (c & 4) ? boxMax[2] : boxMin[2]};
      if (upper ? !(corner[axis] > plane) : !(corner[axis] < plane))
        continue;
      const float denominator = corner[axis] - area.position[axis];
      // A corner whose line to the camera runs along the face never meets it: count the box as visible.
      if (denominator == 0.0f)
        return true;
      const float t = (plane - area.position[axis]) / denominator;
      for (int k : {u, v})
      {
        const float p = area.position[k] + (corner[k] - area.position[k]) * t;
        spanMin[k] = std::min(spanMin[k], p);
        spanMax[k] = std::max(spanMax[k], p);
      }
      any = true;
    }
    if (!any || !(spanMin[u] <= gridMax[u] && spanMax[u] >= gridMin[u] && spanMin[v] <= gridMax[v] && spanMax[v] >= gridMin[v]))
      continue;
    spanMin[axis] = spanMax[axis] = plane;
    for (int k : {u, v})
    {
      spanMin[k] = std::max(spanMin[k], gridMin[k]);
      spanMax[k] = std::min(spanMax[k], gridMax[k]);
    }
    if (AnyVoxelSet(area, spanMin, spanMax))
      return true;
  }
  return false;
}
