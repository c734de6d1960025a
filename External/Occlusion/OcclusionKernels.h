#pragma once
// The occlusion core: the numeric kernels (box against planes, box depths,
// projection of boxes and portals onto the 128 x 128 query screen, coverage
// counts and depth writes) and the query frame built on them. It is written
// once over a lane type and instantiated twice: OcclusionCore<SseLanes> is the
// vector form, OcclusionCore<PlainLanes> the plain one (OcclusionLanes.h says
// where the two differ). The query picks one per call from the processor's
// SSE2 flag.
//
// Boxes are two four-float points (minimum, maximum); the fourth lane is the
// homogeneous coordinate and multiplies a plane's d in TestBoxPlanes, so
// callers that build a box set it to 1.0. Coordinates are expected finite.
// The count and depth kernels clamp their rectangles to the screen, so no
// rectangle reaches outside the buffers.

#include <cstdint>
#include "External/Occlusion/OcclusionQuery.h"

struct SseLanes;
struct PlainLanes;

// Where portals of one tile (or of the coarse graph) are dequantised: the
// tile's minimum and scale per axis as four-lane values, its cell records and
// the camera position quantised into its box.
struct alignas(16) CellContext
{
  float minimum[3][4];
  float scale[3][4];
  const OcclusionData* data = nullptr;
  const OcclusionTile* tile = nullptr;
  const uint8_t* cells = nullptr;
  uint32_t cellStride = kOcclusionCellRecordSize;
  uint32_t cellCount = 0;
  uint32_t loadedTile = kNoTile;
  int32_t camera[3] = {0, 0, 0};
  float position[3] = {0, 0, 0};

  static constexpr uint32_t kNoTile = 0xFFFFFFFFu;
  static constexpr uint32_t kCoarse = 0xFFFFFFFEu;

  // Over data for a camera at position, with no tile loaded.
  void Reset(const OcclusionData* data, const Vector3f& position);
  // Loads the tile's bounds and quantisation when tile differs from the one
  // loaded; the cell's record, or null when the tile or cell is absent.
  const CellRecord* Load(uint32_t tile, uint32_t cell);
  // The coarse walk's context over the index block's bounds.
  void InitCoarse(const OcclusionData& data, const Vector3f& position);

private:
  void SetBox(const OcclusionBox& box);
};

// The 16 high bits of a non-negative float: ordered as the values are.
inline uint16_t OcclusionDepthKey(float depth)
{
  uint32_t bits;
  __builtin_memcpy(&bits, &depth, 4);
  return uint16_t(bits >> 16);
}

template <class L>
struct OcclusionCore
{
  // True when the box is not outside any plane (on a plane counts as outside).
  static bool TestBoxPlanes(const OcclusionInternalCamera& camera, const float* boxMin, const float* boxMax);
  static bool TestBoxPlanes(const OcclusionInternalCamera& camera, const float* boxRecord)
  {
    return TestBoxPlanes(camera, boxRecord, boxRecord + 4);
  }
  // Nearest and farthest clip z of the eight corners, at least 0.
  static float BoxNearDepth(const OcclusionInternalCamera& camera, const float* boxMin, const float* boxMax);
  static float BoxFarDepth(const OcclusionInternalCamera& camera, const float* boxMin, const float* boxMax);
  // 1 when no corner has w < 0, else 2; right and bottom edges exclusive.
  static int ProjectBoxRect(const OcclusionInternalCamera& camera, OcclusionRect& rect, const float* boxMin,
                            const float* boxMax);
  // 0 when the view volume or an extra plane rejects the box, else 1 and the
  // inclusive rectangle within the screen.
  static int ClipBoxRect(const OcclusionInternalCamera& camera, OcclusionRect& rect, const float* boxMin,
                         const float* boxMax);
  // 0 when the view volume rejects the portal, else 1, the inclusive
  // rectangle and the distance key (the sum of the corners' w, at least 0).
  static int ProjectPortalRect(const OcclusionInternalCamera& camera, OcclusionRect& rect, float& key,
                               const PortalRecord& portal, const CellContext& context);

  // Count kernels over an inclusive rectangle of the 16,384-byte coverage buffer.
  static bool CoverageAcquire(uint8_t* coverage, const OcclusionRect& rect);
  static void CoverageRelease(uint8_t* coverage, const OcclusionRect& rect);
  static bool CoverageAny(const uint8_t* coverage, const OcclusionRect& rect);
  // Raises the depth of every covered pixel of the tiles the rectangle touches.
  static void WriteCoverageDepth(const uint8_t* coverage, const OcclusionRect& rect, uint16_t* depth, uint16_t key);

  static int32_t Traverse(OcclusionQuery& query, uint32_t mode, ObjectIndexList* objects, const OcclusionCamera& camera);
  static bool IsBoxVisible(const OcclusionScratch* scratch, const Vector3f& min, const Vector3f& max);

  // The walks (statuses 0, 1, 3, 5); marks, when given, hold ceil(R/32) row
  // words and then one bit per slot that the visibility row allows.
  static int32_t TraversePortals(OcclusionQuery& query, const OcclusionInternalCamera& camera, ObjectIndexList* objects,
                                 const uint32_t* marks, OcclusionDepthArea* depthArea);
  static int32_t TraceRays(OcclusionQuery& query, const OcclusionInternalCamera& camera, ObjectIndexList* objects,
                           const uint32_t* marks);
  // Appends the loose objects that pass the planes, skipping (and setting)
  // those whose visited bit is set: listed already, or not allowed by the row.
  static void AddLooseObjects(OcclusionQuery& query, const OcclusionInternalCamera& camera, ObjectIndexList& objects,
                              uint32_t* visited);
  // The row-mode box test against the voxel grid of the camera's view cell.
  static bool IsBoxVisibleInGrid(const OcclusionRowArea& area, const float* boxMin, const float* boxMax);

private:
  static void PrepareScratch(OcclusionQuery& query, const OcclusionInternalCamera& camera, bool pure);
  static void AppendFrustumSlots(OcclusionQuery& query, const OcclusionInternalCamera& camera, ObjectIndexList& list);
};

using OcclusionVectorCore = OcclusionCore<SseLanes>;
using OcclusionPlainCore = OcclusionCore<PlainLanes>;
extern template struct OcclusionCore<SseLanes>;
extern template struct OcclusionCore<PlainLanes>;
