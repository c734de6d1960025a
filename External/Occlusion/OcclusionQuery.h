#pragma once
// The occlusion query: what the scene's culling builds once per loaded data
// set and asks, for each camera, which static object slots may be visible.
//
// The query lives in one allocation of kOcclusionQueryAllocationSize bytes
// that the scene makes and constructs in place; the header is followed by a
// bump arena of kOcclusionArenaSize bytes from which every query takes its
// temporary records, so a query allocates nothing on the heap. An arena that
// runs out fails the query, and the result list then holds every slot that
// passes the frustum test: occlusion never hides an object because of a
// failure. The arena's size is the same on every build, so both forms run out
// at the same point.
//
// The query runs in the vector form when the processor reports SSE2 and in
// the plain form otherwise; both read and write the same records.

#include <cstddef>
#include <cstdint>
#include "External/Occlusion/OcclusionData.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

enum
{
  kOcclusionQueryModeRows = 0x1,
  kOcclusionQueryModePortals = 0x2,
  kOcclusionQueryModeRays = 0x4,

  kOcclusionMaxExtraPlanes = 16,
  kOcclusionMaxPlanes = 6 + kOcclusionMaxExtraPlanes,
  kOcclusionPlaneGroups = (kOcclusionMaxPlanes + 3) / 4,
  kOcclusionScreenSize = 128,
  kOcclusionScratchSize = 34816,
  kOcclusionDescentBytes = 1328,
};

// Query statuses (OcclusionQuery::GetError and Traverse's result).
enum OcclusionStatus : int32_t
{
  kOcclusionStatusOk = 0,
  kOcclusionStatusOutOfMemory = 1, // arena exhausted or corrupt row data
  kOcclusionStatusNoOutput = 3,    // neither a scratch nor a result list
  kOcclusionStatusTileAbsent = 4,
  kOcclusionStatusOutside = 5,
  kOcclusionStatusNoRow = 6,
  kOcclusionStatusNoRowTable = 7,
  kOcclusionStatusListFull = 8, // the result list reached its capacity
  kOcclusionStatusNoCells = 3,  // the walks: the camera's tile has no cell records
};

// The camera as the scene fills it for one culling pass.
struct OcclusionCamera
{
  float worldToClip[16]; // transposed: worldToClip[4·k + j] is row k, column j
  float extraPlanes[kOcclusionMaxExtraPlanes][4];
  float position[3];
  int32_t extraPlaneCount;
  int32_t depthMode;
  float frustumMatrix[16];
  float frustumWords[9];

  void Init();
  // Planes beyond the camera's first six; count is clamped to 0..16.
  void SetPlanes(const float (*planes)[4], int32_t count);
  void SetMatrix(const Matrix4x4f& worldToClip, const Vector3f& position);
};
static_assert(sizeof(OcclusionCamera) == 440);

// The camera every test of a query uses, rebuilt at the start of each query.
struct alignas(16) OcclusionInternalCamera
{
  float matrix[16];  // world-to-clip, column-major
  float rows[4][4];  // rows[j][k]: the coefficient of world axis j (3: the constant) in clip component k
  float planes[kOcclusionMaxPlanes][4];
  // The planes again, four to a group with one plane per lane:
  // planeGroups[g][c][l] is component c of plane 4·g + l; a last group short
  // of four repeats its last plane. A plane's corner selector (1.0 where its
  // component is positive) is taken from these lanes.
  float planeGroups[kOcclusionPlaneGroups][4][4];
  int32_t planeCount;
  float position[3];
  int32_t depthMode;

  void Build(const OcclusionCamera& camera);
};

// Inclusive screen rectangle, except where a kernel says otherwise.
struct OcclusionRect
{
  int32_t x0, y0, x1, y1;
};

enum : uint32_t
{
  kOcclusionModeAreaOffset = 240,
  kOcclusionCameraAreaSize = 1216,
  kOcclusionRowGridBytes = 8000,
};
static_assert(sizeof(OcclusionInternalCamera) <= kOcclusionCameraAreaSize);

struct OcclusionDepthArea
{
  OcclusionInternalCamera camera;
  uint8_t cameraPadding[kOcclusionCameraAreaSize - sizeof(OcclusionInternalCamera)];
  uint16_t depth[kOcclusionScreenSize * kOcclusionScreenSize]; // 4 x 4-pixel tiles, rows of 32 tiles
  float dataBounds[6];
  uint32_t depthValid;
};

struct OcclusionRowArea
{
  OcclusionInternalCamera camera;
  uint8_t cameraPadding[kOcclusionCameraAreaSize - sizeof(OcclusionInternalCamera)];
  uint32_t grid[kOcclusionRowGridBytes / 4];
  float gridBox[6];
  float position[3];
  uint32_t resolution[3];
  uint8_t cameraValid;
};

// The per-pass record that the query leaves for the box tests; the scene
// allocates kOcclusionScratchSize bytes and uses it from Init's address on.
struct alignas(16) OcclusionScratch
{
  uint8_t reserved[224];
  uint32_t reserved224;
  uint32_t reserved228;
  uint8_t rowMode;
  uint8_t depthMode;
  uint8_t padding[6];
  union
  {
    OcclusionDepthArea depth;
    OcclusionRowArea row;
  };

  // Clears the mode bytes and reserved words; returns the 16-aligned start.
  static OcclusionScratch* Init(void* memory);
};
static_assert(offsetof(OcclusionScratch, reserved224) == 224);
static_assert(offsetof(OcclusionScratch, rowMode) == 232);
static_assert(offsetof(OcclusionScratch, depthMode) == 233);
static_assert(offsetof(OcclusionScratch, depth) == kOcclusionModeAreaOffset);
static_assert(offsetof(OcclusionDepthArea, depth) == 1216);
static_assert(offsetof(OcclusionRowArea, grid) == 1216);
static_assert(offsetof(OcclusionRowArea, gridBox) == 9216);
static_assert(offsetof(OcclusionRowArea, position) == 9240);
static_assert(offsetof(OcclusionRowArea, resolution) == 9252);
static_assert(offsetof(OcclusionRowArea, cameraValid) == 9264);
static_assert(sizeof(OcclusionScratch) + 15 <= kOcclusionScratchSize);

// The result list: slot indices of static objects. Used only when items and
// capacity are both non-zero; appends stop at the capacity.
struct ObjectIndexList
{
  uint32_t* items = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;

  bool IsPresent() const { return items != nullptr && capacity > 0; }
};

class OcclusionQuery;

// Where a query finds its tiles: made in the arena at construction.
struct OcclusionTileTable
{
  const OcclusionQuery* owner;
  const uint32_t* entries; // offsets from the top block; null without one
  uint32_t stride;
  uint32_t count;
};

class OcclusionQuery
{
public:
  // The query over loaded data, built in place in memory of
  // kOcclusionQueryAllocationSize bytes (16-aligned or not).
  explicit OcclusionQuery(const OcclusionData* data);
  OcclusionQuery(const OcclusionQuery&) = delete;
  OcclusionQuery& operator=(const OcclusionQuery&) = delete;

  void SetPortalState(uint32_t* bits) { m_PortalState = bits; }
  void SetScratch(void* memory);
  OcclusionScratch* GetScratch() const { return m_Scratch; }
  bool HasObjectBounds() const;
  int32_t GetError() const { return m_Error; }
  uint32_t GetSavedExceptionMasks() const { return m_SavedExceptionMasks; }

  // The bulk query: fills objects with the slots that may be visible;
  // reserved is always null. Returns 3 without a scratch or list, else the
  // error status.
  int32_t Traverse(uint32_t mode, ObjectIndexList* objects, void* reserved, const OcclusionCamera& camera);

  // Point location; every descent takes its stack from the arena and fails
  // with -1 when the arena is full.
  int32_t LocateTile(const Vector3f& point);
  const OcclusionTile* GetTile(int32_t slot) const;
  int32_t LocateLeaf(const OcclusionTile* tile, const Vector3f& point);

  // The arena: allocations are rounded up to 16 bytes and fail (null) past
  // the limit; Release takes top back to an earlier allocation.
  void* Allocate(size_t bytes);
  void Release(void* position) { m_Top = static_cast<uint8_t*>(position); }
  uint8_t* GetTop() const { return m_Top; }
  uint8_t* GetLimit() const { return m_Limit; }
  uint8_t* GetMark() const { return m_Mark; }
  uint8_t* GetArenaEnd() const { return m_ArenaEnd; }
  size_t GetFreeBytes() const { return size_t(m_Limit - m_Top); }

  // The visibility-row query for the camera position (statuses 0, 1, 4-7):
  // appends the row's slots to objects, or only sets marks when marks are
  // given, and fills the row area's grid when one is given.
  int32_t QueryRows(const Vector3f& position, ObjectIndexList* objects, uint32_t* marks, OcclusionRowArea* rowArea,
                    bool cacheAllowed);
  // The bits of row row of tile: in the tile for plain rows, else decoded into
  // the row cache (cacheAllowed) or into arena space that the caller releases
  // (temporary set). trailer, when given, receives a compressed section's 7
  // grid words. Null when the row is absent, the arena is full or the stream
  // is corrupt (error status 1).
  const uint32_t* FetchRow(const OcclusionTile* tile, uint32_t row, uint32_t* trailer, bool cacheAllowed, bool& temporary);
  // Walks the object part of a row (every slot without flag 0x01), appending
  // or marking, and merges its grid part into the row area.
  void ExtractRow(const uint32_t* rowBits, uint32_t rowBitCount, ObjectIndexList* objects, uint32_t* marks,
                  OcclusionRowArea* rowArea, uint32_t tileFlags);
  // Appends a slot; false (and status 8) when the list is full.
  bool Append(ObjectIndexList& list, uint32_t slot);
  // The tile table index of a top-tree leaf slot, or kOcclusionNoEntry.
  uint32_t GetTileIndex(int32_t slot) const;
  // Rows decoded from compressed data since construction: lets tests see the row cache work.
  uint32_t GetRowDecodeCount() const { return m_RowDecodes; }
  // Whether the row cache block is in the arena, and its entry count.
  bool HasRowCache() const { return m_Limit != m_ArenaEnd; }
  uint32_t GetRowCacheEntries() const { return HasRowCache() ? reinterpret_cast<const uint32_t*>(m_Limit)[2] : 0; }

  const OcclusionData* GetData() const { return m_Data; }
  const OcclusionIndexBlock* GetIndex() const { return m_Index; }
  const uint32_t* GetPortalState() const { return m_PortalState; }

private:
  template <class L>
  friend struct OcclusionCore;

  uint32_t* FindOrMakeRowCache(uint32_t rowWords);
  bool DecodeRow(const OcclusionTile* tile, uint32_t row, uint32_t* rowWords, uint32_t* trailer);

  int32_t Descend(const NodeCodeTree& tree, const OcclusionBox& box, const float* splitValues, const Vector3f& point);

  const OcclusionIndexBlock* m_Index;
  const OcclusionData* m_Data;
  const OcclusionTileTable* m_Tiles;
  uint32_t* m_PortalState = nullptr;
  int32_t m_Error = 0;
  uint8_t* m_ArenaStart;
  uint8_t* m_ArenaEnd;
  uint8_t* m_Mark;
  uint8_t* m_Top;
  uint8_t* m_Limit;
  OcclusionScratch* m_Scratch = nullptr;
  uint32_t m_SavedExceptionMasks = 0;
  uint32_t m_RowDecodes = 0;
};

// The arena's size is fixed on every build; the header before it grows with pointers.
inline constexpr size_t kOcclusionArenaSize = 118696;
inline constexpr size_t kOcclusionQueryAllocationSize = (sizeof(OcclusionQuery) + 15 + kOcclusionArenaSize + 15) & ~size_t(15);

// The box test on the scratch of the current pass: true (may be visible)
// when the scratch is in neither mode or its buffers cannot decide.
bool IsBoxVisible(const OcclusionScratch* scratch, const Vector3f& min, const Vector3f& max);
