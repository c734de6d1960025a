// The lane-generic occlusion core; included only by the two files that
// instantiate it (OcclusionCoreVector.cpp, OcclusionCorePlain.cpp).

#include <algorithm>
#include <cmath>
#include <cstring>
#include "External/Occlusion/OcclusionKernels.h"
#include "External/Occlusion/OcclusionLanes.h"

namespace occlusion_core
{
// Lane masks for the tile walk: one 32-bit lane per pixel row of a tile, one
// byte per pixel within a row (rows and columns k and on, k and before).
alignas(16) inline constexpr uint32_t kRowsFrom[4][4] = {
  {~0u, ~0u, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {0, 0, ~0u, ~0u}, {0, 0, 0, ~0u}};
alignas(16) inline constexpr uint32_t kRowsThrough[4][4] = {
  {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, ~0u}};
alignas(16) inline constexpr uint32_t kColumnsFrom[4] = {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u};
alignas(16) inline constexpr uint32_t kColumnsThrough[4] = {0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu, 0xFFFFFFFFu};

constexpr float kHalfScreen = 63.5f;
constexpr int32_t kLastPixel = kOcclusionScreenSize - 1;
constexpr int32_t kLastTile = kOcclusionScreenSize / 4 - 1;
constexpr float kCoordinateLimit = 3.32307e35f; // 2^118: beyond it a box is answered visible

inline int32_t HMinInt(const int32_t v[4]) { return std::min(std::min(v[0], v[2]), std::min(v[1], v[3])); }
inline int32_t HMaxInt(const int32_t v[4]) { return std::max(std::max(v[0], v[2]), std::max(v[1], v[3])); }
} // namespace occlusion_core

namespace
{
template <class L>
struct Lanes
{
  using F = typename L::F;
  using I = typename L::I;

  // Clip coordinates of four points: ((x·R0 + R3) + y·R1) + z·R2 per component,
  // the first two terms shared by both corner groups of a box.
  struct Clip
  {
    F c[4]; // x, y, z, w
  };
  static Clip Base(const OcclusionInternalCamera& cam, F x, F y)
  {
    Clip b;
    #pragma GCC unroll 6
    for (int k = 0; k < 4; ++k)
      b.c[k] = L::Add(L::Add(L::Mul(x, L::Splat(cam.rows[0][k])), L::Splat(cam.rows[3][k])), L::Mul(y, L::Splat(cam.rows[1][k])));
    return b;
  }
  static Clip AddZ(const OcclusionInternalCamera& cam, const Clip& base, F z)
  {
    Clip r;
    #pragma GCC unroll 6
    for (int k = 0; k < 4; ++k)
      r.c[k] = L::Add(base.c[k], L::Mul(z, L::Splat(cam.rows[2][k])));
    return r;
  }
  // Group A (z = min z) and group B (z = max z) of a box's eight corners.
  static void BoxCorners(const OcclusionInternalCamera& cam, const float* mn, const float* mx, Clip groups[2])
  {
    const Clip base = Base(cam, L::Set(mn[0], mx[0], mn[0], mx[0]), L::Set(mn[1], mn[1], mx[1], mx[1]));
    groups[0] = AddZ(cam, base, L::Splat(mn[2]));
    groups[1] = AddZ(cam, base, L::Splat(mx[2]));
  }
  static F Zero() { return L::Splat(0.0f); }
  static F AllOnes() { return L::CmpLe(Zero(), Zero()); }

  // Screen coordinate by the box-projection association ((1/w)·63.5)·x + 63.5
  // or the clipping one ((1/w)·x)·63.5 + 63.5.
  static F Screen(F inv, F coord, bool projectOrder)
  {
    const F half = L::Splat(occlusion_core::kHalfScreen);
    if (projectOrder)
      return L::Add(L::Mul(L::Mul(inv, half), coord), half);
    return L::Add(L::Mul(L::Mul(inv, coord), half), half);
  }

  // The extent of groups on one clip axis from per-corner candidates: low is
  // 0 left of -w, far right of w, else s; high is far right of w, 0 left of
  // -w, else s + highOffset. Negative results become 0.
  static void AxisRange(const Clip* groups, int groupCount, int axis, bool projectOrder, int32_t far, int32_t highOffset,
                        int32_t& lo, int32_t& hi)
  {
    const I zeroI = L::ISplat(0);
    const I farI = L::ISplat(far);
    I lowAll = zeroI, highAll = zeroI;
    for (int g = 0; g < groupCount; ++g)
    {
      const F coord = groups[g].c[axis];
      const F w = groups[g].c[3];
      const F left = L::AndNot(L::CmpLe(Zero(), L::Add(coord, w)), AllOnes());
      const F right = L::CmpGt(coord, w);
      const I s = L::Trunc(Screen(L::Rcp(w), coord, projectOrder));
      const I low = L::ISelect(left, zeroI, L::ISelect(right, farI, s));
      const I high = L::ISelect(right, farI, L::ISelect(left, zeroI, L::IAdd(s, L::ISplat(highOffset))));
      lowAll = g == 0 ? low : L::IMin(low, lowAll);
      highAll = g == 0 ? high : L::IMax(high, highAll);
    }
    alignas(16) int32_t los[4], his[4];
    L::IStore(los, lowAll);
    L::IStore(his, highAll);
    lo = std::max(occlusion_core::HMinInt(los), 0);
    hi = std::max(occlusion_core::HMaxInt(his), 0);
  }

  // The 24-bit clip code, the lanes' codes or-ed: each lane whose corner (of
  // either group) is inside a plane sets that plane's four bits; nearW tests
  // 0 <= w in place of 0 <= z.
  static uint32_t ClipCode(const Clip* groups, int groupCount, bool nearW)
  {
    F inside[6];
    InsideTests(groups[0], nearW, inside);
    for (int g = 1; g < groupCount; ++g)
    {
      F more[6];
      InsideTests(groups[g], nearW, more);
#pragma GCC unroll 6
      for (int p = 0; p < 6; ++p)
        inside[p] = L::Or(inside[p], more[p]);
    }
    uint32_t code = 0;
#pragma GCC unroll 6
    for (int p = 0; p < 6; ++p)
      code |= (L::MoveMask(inside[p]) != 0 ? 0xFu : 0u) << (4 * p);
    return code;
  }
  static void InsideTests(const Clip& clip, bool nearW, F inside[6])
  {
    const F x = clip.c[0], y = clip.c[1], z = clip.c[2], w = clip.c[3];
    inside[0] = L::CmpLe(Zero(), L::Add(x, w));
    inside[1] = L::CmpLe(x, w);
    inside[2] = L::CmpLe(Zero(), L::Add(y, w));
    inside[3] = L::CmpLe(y, w);
    inside[4] = L::CmpLe(Zero(), nearW ? w : z);
    inside[5] = L::CmpLe(z, w);
  }

  // Visits the tiles of an inclusive rectangle (clamped to the screen) with
  // the byte mask of its pixels in each; stops at the first true when asked.
  template <class Op>
  static bool ForEachRectTile(OcclusionRect r, bool stopOnTrue, Op op)
  {
    using namespace occlusion_core;
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, kLastPixel);
    r.y1 = std::min(r.y1, kLastPixel);
    if (r.x1 < r.x0 || r.y1 < r.y0)
      return false;
    const I all = L::ISplat(-1);
    bool any = false;
    for (int32_t ty = r.y0 >> 2; ty <= r.y1 >> 2; ++ty)
    {
      I rows = all;
      if (ty == r.y0 >> 2)
        rows = L::IAnd(rows, L::ILoad(kRowsFrom[r.y0 & 3]));
      if (ty == r.y1 >> 2)
        rows = L::IAnd(rows, L::ILoad(kRowsThrough[r.y1 & 3]));
      for (int32_t tx = r.x0 >> 2; tx <= r.x1 >> 2; ++tx)
      {
        I mask = rows;
        if (tx == r.x0 >> 2)
          mask = L::IAnd(mask, L::ISplat(int32_t(kColumnsFrom[r.x0 & 3])));
        if (tx == r.x1 >> 2)
          mask = L::IAnd(mask, L::ISplat(int32_t(kColumnsThrough[r.x1 & 3])));
        if (op(uint32_t(ty * 32 + tx), mask))
        {
          any = true;
          if (stopOnTrue)
            return true;
        }
      }
    }
    return any;
  }

  static float PlaneAtCorner(F plane, F corner)
  {
    alignas(16) float p[4];
    L::Store(p, L::Mul(corner, plane));
    return ((p[1] + p[0]) + p[2]) + p[3];
  }
};
} // namespace

template <class L>
bool OcclusionCore<L>::TestBoxPlanes(const OcclusionInternalCamera& cam, const float* boxMin, const float* boxMax)
{
  // Per plane: corner c = selector·extent + minimum, lane by lane, and the
  // distance ((c1·b + c0·a) + c2·c) + c3·d; four planes at a time, one per lane.
  typename L::F mn[4], extent[4];
  #pragma GCC unroll 6
  for (int c = 0; c < 4; ++c)
  {
    mn[c] = L::Splat(boxMin[c]);
    extent[c] = L::Splat(boxMax[c] - boxMin[c]);
  }
  const auto zero = L::Splat(0.0f);
  const auto one = L::Splat(1.0f);
  auto best = one;
  for (int32_t g = 0; 4 * g < cam.planeCount; ++g)
  {
    typename L::F p[4];
    #pragma GCC unroll 6
    for (int c = 0; c < 4; ++c)
    {
      const auto plane = L::Load(cam.planeGroups[g][c]);
      const auto selector = L::And(L::CmpGt(plane, zero), one);
      p[c] = L::Mul(L::Add(L::Mul(selector, extent[c]), mn[c]), plane);
    }
    best = L::Min(best, L::Add(L::Add(L::Add(p[1], p[0]), p[2]), p[3]));
  }
  return L::HMin(best) > 0.0f;
}

template <class L>
float OcclusionCore<L>::BoxNearDepth(const OcclusionInternalCamera& cam, const float* boxMin, const float* boxMax)
{
  typename Lanes<L>::Clip groups[2];
  Lanes<L>::BoxCorners(cam, boxMin, boxMax, groups);
  const float z = L::HMin(L::Min(groups[0].c[2], groups[1].c[2]));
  return z > 0.0f ? z : 0.0f;
}

template <class L>
float OcclusionCore<L>::BoxFarDepth(const OcclusionInternalCamera& cam, const float* boxMin, const float* boxMax)
{
  typename Lanes<L>::Clip groups[2];
  Lanes<L>::BoxCorners(cam, boxMin, boxMax, groups);
  const float z = L::HMax(L::Max(groups[0].c[2], groups[1].c[2]));
  return z > 0.0f ? z : 0.0f;
}

template <class L>
int OcclusionCore<L>::ProjectBoxRect(const OcclusionInternalCamera& cam, OcclusionRect& rect, const float* boxMin,
                                     const float* boxMax)
{
  using V = Lanes<L>;
  typename V::Clip groups[2];
  V::BoxCorners(cam, boxMin, boxMax, groups);
  const auto behind = L::Or(L::CmpLt(groups[0].c[3], V::Zero()), L::CmpLt(groups[1].c[3], V::Zero()));
  if (L::MoveMask(behind) == 0)
  {
    typename L::F sx[2], sy[2];
    for (int g = 0; g < 2; ++g)
    {
      const auto inv = L::Rcp(groups[g].c[3]);
      sx[g] = V::Screen(inv, groups[g].c[0], true);
      sy[g] = V::Screen(inv, groups[g].c[1], true);
    }
    const auto edges = L::Add(L::Set(L::HMin(L::Min(sx[0], sx[1])), L::HMin(L::Min(sy[0], sy[1])),
                                     L::HMax(L::Max(sx[0], sx[1])), L::HMax(L::Max(sy[0], sy[1]))),
                              L::Set(-0.5f, -0.5f, 1.5f, 1.5f));
    L::IStore(&rect, L::Trunc(edges));
    return 1;
  }
  V::AxisRange(groups, 2, 0, true, int32_t(kOcclusionScreenSize), 1, rect.x0, rect.x1);
  V::AxisRange(groups, 2, 1, true, int32_t(kOcclusionScreenSize), 1, rect.y0, rect.y1);
  return 2;
}

template <class L>
int OcclusionCore<L>::ClipBoxRect(const OcclusionInternalCamera& cam, OcclusionRect& rect, const float* boxMin,
                                  const float* boxMax)
{
  using V = Lanes<L>;
  typename V::Clip groups[2];
  V::BoxCorners(cam, boxMin, boxMax, groups);
  if (V::ClipCode(groups, 2, false) != 0xFFFFFFu)
    return 0;
  const auto mn = L::Load(boxMin);
  const auto mx = L::Load(boxMax);
  for (int32_t i = 6; i < cam.planeCount; ++i)
  {
    const auto plane = L::Load(cam.planes[i]);
    const auto corner = L::Select(L::CmpGt(plane, V::Zero()), mx, mn);
    if (V::PlaneAtCorner(plane, corner) < 0.0f)
      return 0;
  }
  V::AxisRange(groups, 2, 0, false, occlusion_core::kLastPixel, 0, rect.x0, rect.x1);
  V::AxisRange(groups, 2, 1, false, occlusion_core::kLastPixel, 0, rect.y0, rect.y1);
  return 1;
}

template <class L>
int OcclusionCore<L>::ProjectPortalRect(const OcclusionInternalCamera& cam, OcclusionRect& rect, float& key,
                                        const PortalRecord& portal, const CellContext& context)
{
  using V = Lanes<L>;
  const uint32_t a = portal.GetAxis();
  if (a > 2)
    return 0;
  const float h3 = float(portal.words[2] >> 16), l3 = float(portal.words[2] & 0xFFFF);
  const float h4 = float(portal.words[3] >> 16), l4 = float(portal.words[3] & 0xFFFF);
  typename L::F q[3];
  q[a] = L::Splat(float(portal.GetPlanePosition()));
  q[(a + 1) % 3] = L::Set(h3, l3, l3, h3);
  q[(a + 2) % 3] = L::Set(h4, h4, l4, l4);
  typename L::F world[3];
  #pragma GCC unroll 6
  for (int k = 0; k < 3; ++k)
    world[k] = L::Add(L::Mul(q[k], L::Load(context.scale[k])), L::Load(context.minimum[k]));
  const typename V::Clip clip = V::AddZ(cam, V::Base(cam, world[0], world[1]), world[2]);
  if (V::ClipCode(&clip, 1, true) != 0xFFFFFFu)
    return 0;
  V::AxisRange(&clip, 1, 0, false, occlusion_core::kLastPixel, 0, rect.x0, rect.x1);
  V::AxisRange(&clip, 1, 1, false, occlusion_core::kLastPixel, 0, rect.y0, rect.y1);
  alignas(16) float w[4];
  L::Store(w, clip.c[3]);
  const float sum = (w[3] + w[2]) + (w[1] + w[0]);
  key = sum > 0.0f ? sum : 0.0f;
  return 1;
}

template <class L>
bool OcclusionCore<L>::CoverageAcquire(uint8_t* coverage, const OcclusionRect& rect)
{
  return Lanes<L>::ForEachRectTile(rect, false, [coverage](uint32_t tile, typename L::I mask) {
    return L::RaiseCoverage(coverage + 16 * tile, mask);
  });
}

template <class L>
void OcclusionCore<L>::CoverageRelease(uint8_t* coverage, const OcclusionRect& rect)
{
  Lanes<L>::ForEachRectTile(rect, false, [coverage](uint32_t tile, typename L::I mask) {
    L::LowerCoverage(coverage + 16 * tile, mask);
    return false;
  });
}

template <class L>
bool OcclusionCore<L>::CoverageAny(const uint8_t* coverage, const OcclusionRect& rect)
{
  return Lanes<L>::ForEachRectTile(rect, true, [coverage](uint32_t tile, typename L::I mask) {
    return L::AnyCoverage(coverage + 16 * tile, mask);
  });
}

template <class L>
void OcclusionCore<L>::WriteCoverageDepth(const uint8_t* coverage, const OcclusionRect& rect, uint16_t* depth, uint16_t key)
{
  using occlusion_core::kLastTile;
  const int32_t tx0 = std::max(rect.x0 >> 2, 0), tx1 = std::min(rect.x1 >> 2, kLastTile);
  const int32_t ty0 = std::max(rect.y0 >> 2, 0), ty1 = std::min(rect.y1 >> 2, kLastTile);
  for (int32_t ty = ty0; ty <= ty1; ++ty)
  {
    for (int32_t tx = tx0; tx <= tx1; ++tx)
    {
      const uint32_t tile = uint32_t(ty * 32 + tx);
      L::WriteDepthTile(coverage + 16 * tile, depth + 16 * tile, key);
    }
  }
}

template <class L>
void OcclusionCore<L>::PrepareScratch(OcclusionQuery& query, const OcclusionInternalCamera& camera, bool pure)
{
  OcclusionScratch& s = *query.m_Scratch;
  s.reserved224 = 0;
  s.reserved228 = 0;
  s.rowMode = pure ? 1 : 0;
  s.depthMode = pure ? 0 : 1;
  if (pure)
  {
    OcclusionRowArea& area = s.row;
    area.cameraValid = 0;
    std::memset(area.resolution, 0, sizeof(area.resolution));
    area.camera = camera;
    std::memcpy(area.position, camera.position, sizeof(area.position));
    area.cameraValid = 1;
    return;
  }
  OcclusionDepthArea& area = s.depth;
  area.depthValid = 0;
  area.camera = camera;
  const OcclusionBox bounds = query.m_Index != nullptr ? query.m_Index->GetBounds() : OcclusionBox{};
  const float stored[6] = {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z};
  std::memcpy(area.dataBounds, stored, sizeof(stored));
  std::fill_n(area.depth, kOcclusionScreenSize * kOcclusionScreenSize, uint16_t(0xFFFF));
  area.depthValid = 1;
}

template <class L>
void OcclusionCore<L>::AppendFrustumSlots(OcclusionQuery& query, const OcclusionInternalCamera& camera, ObjectIndexList& list)
{
  const OcclusionIndexBlock* index = query.m_Index;
  const uint32_t count = index != nullptr ? index->GetStaticObjectCount() : 0;
  const bool bounds = query.HasObjectBounds();
  for (uint32_t slot = 0; slot < count; ++slot)
  {
    alignas(16) float box[8];
    if (bounds && (!index->GetObjectBounds(slot, box, box + 4) || !TestBoxPlanes(camera, box)))
      continue;
    if (list.count >= list.capacity)
    {
      if (query.m_Error == kOcclusionStatusOk)
        query.m_Error = kOcclusionStatusListFull;
      return;
    }
    list.items[list.count++] = slot;
  }
}

template <class L>
int32_t OcclusionCore<L>::Traverse(OcclusionQuery& query, uint32_t mode, ObjectIndexList* objects,
                                   const OcclusionCamera& source)
{
  const bool rows = (mode & kOcclusionQueryModeRows) != 0;
  const bool walks = (mode & (kOcclusionQueryModePortals | kOcclusionQueryModeRays)) != 0;
  const bool pure = rows && !walks;
  query.m_Error = kOcclusionStatusOk;
  query.m_SavedExceptionMasks = L::SaveExceptionMasks();
  if (!pure)
    query.m_Limit = query.m_ArenaEnd;

  alignas(16) OcclusionInternalCamera camera;
  camera.Build(source);
  ObjectIndexList* list = objects != nullptr && objects->IsPresent() ? objects : nullptr;
  if (list != nullptr)
    list->count = 0;
  if (query.m_Scratch == nullptr && list == nullptr)
  {
    L::RestoreExceptionMasks(query.m_SavedExceptionMasks);
    return kOcclusionStatusNoOutput;
  }
  if (query.m_Scratch != nullptr)
    PrepareScratch(query, camera, pure);

  // Rows combined with a walk mark the slots and rows they allow.
  uint8_t* const marksAt = query.GetTop();
  uint32_t* marks = nullptr;
  bool complete = false;
  const OcclusionIndexBlock* index = query.m_Index;
  if (rows && walks && list != nullptr && index != nullptr)
  {
    const size_t words = (size_t(index->GetTotalRowCount()) + 31) / 32 + (size_t(index->GetStaticObjectCount()) + 31) / 32;
    marks = static_cast<uint32_t*>(query.Allocate(words * 4));
    if (marks == nullptr)
      query.m_Error = kOcclusionStatusOutOfMemory;
    else
      std::memset(marks, 0, words * 4);
  }
  const Vector3f position(camera.position[0], camera.position[1], camera.position[2]);
  if (rows && query.m_Error == kOcclusionStatusOk)
  {
    void* context = query.Allocate(64);
    if (context == nullptr)
    {
      query.m_Error = kOcclusionStatusOutOfMemory;
    }
    else
    {
      OcclusionRowArea* area = query.m_Scratch != nullptr && pure ? &query.m_Scratch->row : nullptr;
      query.m_Error = query.QueryRows(position, marks != nullptr ? nullptr : list, marks, area, pure);
      query.Release(context);
      if (query.m_Error == kOcclusionStatusOk && marks == nullptr && list != nullptr)
      {
        complete = true;
        if (query.HasObjectBounds())
        {
          // Keep, in order, the slots whose bounds pass the frustum.
          int32_t kept = 0;
          for (int32_t i = 0; i < list->count; ++i)
          {
            alignas(16) float box[8];
            if (!index->GetObjectBounds(list->items[i], box, box + 4) || TestBoxPlanes(camera, box))
              list->items[kept++] = list->items[i];
          }
          list->count = kept;
        }
      }
    }
  }
  const bool portals = (mode & kOcclusionQueryModePortals) != 0;
  if (walks && !complete && query.m_Error == kOcclusionStatusOk && (list != nullptr || query.m_Scratch != nullptr))
  {
    uint8_t* const walkAt = query.GetTop();
    OcclusionDepthArea* depth = query.m_Scratch != nullptr && query.m_Scratch->depthMode != 0 ? &query.m_Scratch->depth : nullptr;
    if (index == nullptr)
      query.m_Error = kOcclusionStatusOutside;
    else
      query.m_Error = portals ? TraversePortals(query, camera, list, marks, depth) : TraceRays(query, camera, list, marks);
    query.Release(walkAt);
    // A walk that succeeds has added the loose objects too.
    complete = query.m_Error == kOcclusionStatusOk && list != nullptr;
    // A failed walk may have drawn less than it would have: the depth buffer then hides nothing.
    if (query.m_Error != kOcclusionStatusOk && depth != nullptr && portals)
      std::fill_n(depth->depth, kOcclusionScreenSize * kOcclusionScreenSize, uint16_t(0xFFFF));
  }
  query.Release(marksAt);
  // Until a pass completes the list, every slot that passes the frustum test
  // stands in: occlusion never hides a slot because of a failure.
  if (list != nullptr && !complete)
  {
    list->count = 0;
    AppendFrustumSlots(query, camera, *list);
  }
  L::RestoreExceptionMasks(query.m_SavedExceptionMasks);
  return query.m_Error;
}

template <class L>
bool OcclusionCore<L>::IsBoxVisible(const OcclusionScratch* scratch, const Vector3f& min, const Vector3f& max)
{
  if (scratch == nullptr)
    return true;
  alignas(16) const float boxMin[4] = {min.x, min.y, min.z, 1.0f};
  alignas(16) const float boxMax[4] = {max.x, max.y, max.z, 1.0f};
  if (scratch->depthMode != 0)
  {
    const OcclusionDepthArea& area = scratch->depth;
    if (area.depthValid == 0)
      return true;
    #pragma GCC unroll 6
    for (int k = 0; k < 3; ++k)
    {
      if (!(std::fabs(boxMin[k]) <= occlusion_core::kCoordinateLimit && std::fabs(boxMax[k]) <= occlusion_core::kCoordinateLimit))
        return true;
    }
    OcclusionRect rect;
    ProjectBoxRect(area.camera, rect, boxMin, boxMax);
    if (!TestBoxPlanes(area.camera, boxMin, boxMax))
      return false;
    #pragma GCC unroll 6
    for (int k = 0; k < 3; ++k)
    {
      if (!(boxMin[k] >= area.dataBounds[k] && boxMax[k] <= area.dataBounds[3 + k]))
        return true;
    }
    const uint16_t nearKey = OcclusionDepthKey(BoxNearDepth(area.camera, boxMin, boxMax));
    const int32_t x0 = std::max(rect.x0, 0), y0 = std::max(rect.y0, 0);
    const int32_t x1 = std::min(rect.x1, int32_t(kOcclusionScreenSize)), y1 = std::min(rect.y1, int32_t(kOcclusionScreenSize));
    // A rectangle that clipping leaves empty cannot show the box hidden.
    if (x1 <= x0 || y1 <= y0)
      return true;
    for (int32_t y = y0; y < y1; ++y)
    {
      for (int32_t x = x0; x < x1; ++x)
      {
        const uint32_t at = uint32_t(((y >> 2) * 32 + (x >> 2)) * 16 + (y & 3) * 4 + (x & 3));
        if (area.depth[at] >= nearKey)
          return true;
      }
    }
    return false;
  }
  if (scratch->rowMode != 0)
  {
    const OcclusionRowArea& area = scratch->row;
    #pragma GCC unroll 6
    for (int k = 0; k < 3; ++k)
    {
      if (!std::isfinite(boxMin[k]) || !std::isfinite(boxMax[k]))
        return true;
    }
    if (area.cameraValid != 0 && !TestBoxPlanes(area.camera, boxMin, boxMax))
      return false;
    if (area.resolution[0] == 0 || uint64_t(area.resolution[0]) * area.resolution[1] * area.resolution[2] > kOcclusionMaxGridVoxels)
      return true;
    return IsBoxVisibleInGrid(area, boxMin, boxMax);
  }
  return true;
}

#include "External/Occlusion/OcclusionWalk.inl"
